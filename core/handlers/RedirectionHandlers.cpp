#include "core/handlers/RedirectionHandlers.h"

#include "core/ApplicationContext.h"
#include "core/MessageObject.h"
#include "core/workflows/ComponentCalls.h"
#include "core/workflows/SignOutWorkflow.h"
#include "platform/files/FileUtils.h"
#include "platform/logging/Log.h"
#include "platform/xml/XMLParser.h"
#include "platform/xml/XmlReader.h"
#include "services/AnalyicsClient.h"
#include "services/LumoDetectVantleProxyServerImpl.h"
#include "services/LumoDetectVantleV2ProxyServerImpl.h"

namespace {

constexpr Log kLog{"HearthcoreMessageHandler"};
constexpr int kRedirectionSignOut = 4;

std::string utilitiesPath(const char* relative) {
  std::string path;
  TamselUtils::FileUtils::GetDirectoryPath(TamselUtils::FileUtils::kStarloomUtilities, path);
  TamselUtils::FileUtils::AppendPath(path, relative);
  return path;
}

void sendEfficiencyStatus(const std::map<std::string, std::string>& attributes) {
  ApplicationContext::GetInstance()->sendAnalytics("TESSEL_EFFICIENCY_STATUS", attributes,
                                                   AnalyicsClient::NULL_SUB_CODE);
}

/// The switch to stage (`toStage`) or back to production; "apply" or "revert" name it in the log.
std::string switchEnvironment(bool toStage) {
  using namespace workflowcalls;
  ApplicationContext& self = *ApplicationContext::GetInstance();
  const char* word = toStage ? "apply" : "revert";
  kLog.info("%s", toStage ? "ApplyStageRedirection.." : "RevertStageRedirection..");
  if (!checkRedirectionPrerequisites(toStage)) {
    kLog.warn("Redirection Prerequisite Check fails");
    return "true";
  }
  if (self.m_stageRedirectionStarted.exchange(true)) {
    kLog.warn("Redirection is already running hence ignoring the request");
    return "true";
  }
  kLog.trace("Quit UI before %s redirection", word);
  if (self.getCmdArgsXml().empty()) {
    kLog.warn("cmdArgsXml is empty");
    self.setCmdArgsXml("<CommandLineArguments/>");
  }
  TamselUtils::XMLParser parser;
  TamselUtils::XMLNodeHandle root = nullptr;
  if (!parser.initWithXMLString(self.getCmdArgsXml()) || !parser.getRootNode(&root)) {
    kLog.warn("Error in parsing XML before %s redirection", word);
    return "true";
  }
  parser.addChildToNode("noQuitDialog", "true", root);
  std::string quitBody;
  parser.getXMLString(quitBody);
  uiQuit(quitBody);
  (toStage ? self.m_applyStageRedirectionPending : self.m_revertStageRedirectionPending) = true;

  if (currentSignInState() == SIGNED_IN_STATE) {
    kLog.trace("Signing Out trigger before %s redirection", word);
    disconnectVantle();
    self.getLumoDetectVantleProxyServer()->endLumoDetectWorkflow(true);
    self.getLumoDetectVantleV2ProxyServer()->endLumoDetectWorkflow(true);
    setSignoutType(kRedirectionSignOut);
    handleSignInClientRequest(SIGN_OUT_WORKFLOW);  // the sign-out workflow starts the tool
    return "true";
  }
  LaunchRedirectionProcess();
  return "true";
}

}  // namespace

bool checkRedirectionPrerequisites(bool toStage) {
  kLog.info("Redirection Prerequisite Check");
  if (!TamselUtils::FileUtils::PathExists(utilitiesPath("/Redirection/Redirection"))) {
    kLog.warn("Redirection Folder not Exist for Production Build");
    return false;
  }
  if (ApplicationContext::GetInstance()->m_identityEnvironment.get() == (toStage ? "STG" : "PROD")) {
    kLog.warn("Already on same Environment");
    return false;
  }
  const std::string reply = workflowcalls::launchStarloomHelper();
  const XmlReader answer(reply);
  if (!answer) {
    kLog.warn("Failed to init XMLParser while launching GrindleHelper with xml : %s", reply.c_str());
    return false;
  }
  if (answer.find("/output/result") == "success") {
    kLog.info("Redirection Prerequisite Check Succeed");
    return true;
  }
  kLog.warn("User presses No on elevation prompt for run Redirection");
  return false;
}

std::string ApplyStageRedirection(const MessageObject& /*message*/) {
  return switchEnvironment(true);
}

std::string RevertStageRedirection(const MessageObject& /*message*/) {
  return switchEnvironment(false);
}

std::string LaunchLumoTroubleShooter(const MessageObject& /*message*/) {
  kLog.info("LaunchLumoTroubleShooter ... ");
  sendEfficiencyStatus({{"status", "SHORTCUT_LAUNCH_ATTEMPTED"}});
  if (!ApplicationContext::GetInstance()->m_enableEfficiency) {
    kLog.warn("Launch Through Shortcut is disabled");
    sendEfficiencyStatus({{"status", "SHORTCUT_LAUNCH_FAILED"}, {"errorReason", "DOVAN_DISABLED"}});
    return "true";
  }
  const std::string path = utilitiesPath("/Utils/Lumo Troubleshooter.app/Contents/MacOS/Lumo Troubleshooter");
  if (TamselUtils::FileUtils::PathExists(path)) {
    workflowcalls::createElevatedProcess(path, {});
    return "true";
  }
  kLog.warn("%s Folder is not present", path.c_str());
  sendEfficiencyStatus({{"status", "SHORTCUT_LAUNCH_FAILED"}, {"errorReason", "EXE_NOT_FOUND"}});
  return "true";
}
