#include "core/handlers/CommandLineHandlers.h"

#include <map>
#include <set>
#include <vector>

#include "apps/HearthcoreCommonUtils.h"
#include "apps/deeplinks/DeepLinkManager.h"
#include "core/ApplicationContext.h"
#include "core/HostBridgeFunctions.h"
#include "core/MessageObject.h"
#include "core/handlers/QuitHandlers.h"
#include "core/workflows/ComponentCalls.h"
#include "core/workflows/LoadWorkflow.h"
#include "platform/logging/Log.h"
#include "platform/xml/XmlReader.h"
#include "selfupdate/SelfUpdateStateMachine.h"
#include "signin/SignInStateMachine.h"
#include "ui/PanelsBLManager.h"

namespace {

constexpr Log kLog{"HearthcoreMessageHandler"};
constexpr Log kSelfUpdateLog{"SelfUpdateStateMachine"};

using norvu::Hearthcore::HearthcoreCommonUtils;

// Options that the desktop app is not started with again.
const std::set<std::string> kNotPassedOn{"instance", "appID", "appVersion"};

void startCampaign(const std::string& campaignKey, std::map<std::string, std::string> fields) {
  DeepLinkWorkflowData data;
  if (data.populateWorkflowDataForCampaignKey(campaignKey, fields)) {
    ApplicationContext::GetInstance()->getDeepLinkManager()->startWorkflow(data);
  }
}

// The caller's product information in an input file: a campaign and who asked for it, a few short values.
void processInputFile(const std::string& path) {
  constexpr size_t kInputFileLimit = size_t{1} << 20;
  if (path.empty()) return;
  const XmlReader input = XmlReader::fromFile(path, kInputFileLimit);
  if (!input) {
    kLog.warn("Invalid inputXMLPath argument");
    return;
  }
  if (const auto campaignKey = input.find("//product_info/campaignKey"))
    startCampaign(*campaignKey, input.childTexts());
  SignInStateMachine& signIn = *ApplicationContext::GetInstance()->getSignInStateMachineObj();
  if (const auto value = input.find("//product_info/context_user_guid")) signIn.setContextUserGuid(*value);
  if (const auto value = input.find("//product_info/context_com_name")) signIn.setContextComName(*value);
  if (const auto value = input.find("//product_info/context_svc_name")) signIn.setContextSvcName(*value);
  signIn.sendConflictUserGuidAnalytics();
}

}  // namespace

std::string ProcessCommandLine(const MessageObject& message) {
  kLog.trace("Inside ProcessCommandLine: %s", message.xmlData.c_str());
  if (message.xmlData.empty()) return "true";
  const XmlReader commandLine(message.xmlData);
  if (!commandLine) {
    kLog.warn("Invalid command line");
    return "true";
  }
  if (const auto path = commandLine.find("//CommandLineArguments/inputXmlPath")) processInputFile(*path);
  if (const auto campaignKey = commandLine.find("/CommandLineArguments/campaignKey")) {
    startCampaign(*campaignKey, commandLine.childTexts());
  }
  if (commandLine.has("/CommandLineArguments/workflow")) {
    DeepLinkWorkflowData data;
    data.m_isRestricted = true;
    if (data.populateWorkflowDataFromXML(message.xmlData)) {
      ApplicationContext::GetInstance()->getDeepLinkManager()->startWorkflow(data);
    }
  }
  return "true";
}

std::string RelaunchWorkflow(const MessageObject& message) {
  ApplicationContext& self = *ApplicationContext::GetInstance();
  kLog.info("Inside RelaunchWorkflow with data:%s", message.xmlData.c_str());
  if (self.m_forceQuit) {
    kLog.info("Inside RelaunchWorkflow | Ignoring workflow as Quit is already initiated");
    return "Quit";
  }
  std::string commandLine;
  {
    XmlReader document(message.xmlData);
    if (document) {
      document.parser().addAttributeToNode(document.handle(), "relaunch", "true");
      document.parser().getXMLString(commandLine);
    }
  }
  self.setCmdArgsXml(commandLine);
  PanelsBLManager& panels = *self.getPanelsBLManager();
  panels.sendCommandLineToCore(commandLine);

  const XmlReader relaunch(commandLine);
  const std::string appletID = relaunch.text("//CommandLineArguments/appletID");
  const std::string appletVersion = relaunch.text("//CommandLineArguments/appletVersion");
  kLog.trace("Inside RelaunchWorkflow | AppletID: %s AppletVersion:%s", appletID.c_str(), appletVersion.c_str());
  if (isAppletHidden(appletID)) {
    kLog.info("Inside RelaunchWorkflow | Ignoring workflow as %s applet is hidden", appletID.c_str());
    return "";
  }
  if (relaunch.text("//CommandLineArguments/showwindow") == "true") {
    if (HearthcoreCommonUtils::isStarloomExecutableRunning()) {
      panels.showWindow();
    } else {
      std::vector<std::string> arguments;
      for (const auto& [name, value] : relaunch.childTexts()) {
        if (!kNotPassedOn.contains(name)) arguments.push_back("--" + name + "=" + value);
      }
      HearthcoreCommonUtils::launchStarloom(arguments, false, {});
    }
  }
  if (self.getSelfUpdateStateMachineObj()->getCurrentSelfUpdateState() != 0) {
    kSelfUpdateLog.info("Inside RelaunchWorkflow | Ignoring relaunch due to Self-Update workflow");
    return "";
  }
  ProcessCommandLine(message);
  kSelfUpdateLog.trace("Inside RelaunchWorkflow | Start broadcasting commandline arguments to panels");
  panels.sendCommandLineToPanels(commandLine);
  kSelfUpdateLog.trace("Inside RelaunchWorkflow | End broadcasting commandline arguments to panels");
  if (workflowcalls::profile().email.empty()) return "";
  if (!appletID.empty()) {
    std::string tabRequest;
    createShowTabRequestXml(tabRequest, appletID, appletVersion);
    panels.showTab(tabRequest);
  }
  if (!relaunch.text("//CommandLineArguments/inputXmlPath").empty() &&
      (appletID == "Merta_UI" || appletID == "AppsPanel_BL")) {
    fetchMarketingContextData();
  }
  return "";
}

std::string RelaunchConfirmationDone(const MessageObject& message) {
  kLog.info("RelaunchConfirmationDone..");
  ApplicationContext& self = *ApplicationContext::GetInstance();
  self.sendMessageToProcessExe("relaunchClicked", message.xmlData, true, true);
  self.getPanelsBLManager()->broadCastMessageToAllComponents("Relaunching", "", true);
  ForceQuit(MessageObject());
  kLog.info("RelaunchConfirmationDone FINISHED..");
  return "true";
}

std::string OnSessionChange(const MessageObject& message) {
  kLog.info("Inside: OnSessionChange");
  ApplicationContext::GetInstance()->getPanelsBLManager()->broadCastMessageToAllComponents(message.message,
                                                                                           message.xmlData, true);
  return "true";
}
