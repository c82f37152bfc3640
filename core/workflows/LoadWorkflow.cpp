#include "core/workflows/LoadWorkflow.h"

#include <utility>

#include "commandcentre/RemoteCommands.h"
#include "core/ApplicationContext.h"
#include "core/ExternalGateway.h"
#include "core/HostBridgeFunctions.h"
#include "core/MessageObject.h"
#include "core/workflows/ComponentCalls.h"
#include "os/Clock.h"
#include "platform/logging/Log.h"
#include "platform/xml/XMLParser.h"
#include "platform/xml/XmlBuilder.h"
#include "platform/xml/XmlReader.h"
#include "services/AnalyicsClient.h"

namespace {

constexpr Log kLog{"HearthcoreMessageHandler"};
constexpr Log kSignInLog{"SIGNINAPP_MODULE"};

ApplicationContext& context() {
  return *ApplicationContext::GetInstance();
}

/// A document of text children under `root`, as the parser writes it.
std::string parserDocument(const char* root, std::initializer_list<std::pair<const char*, std::string>> children) {
  TamselUtils::XMLParser parser;
  TamselUtils::XMLNodeHandle node = nullptr;
  std::string text;
  if (parser.initWithXMLString(std::string("<") + root + "/>") && parser.getRootNode(&node)) {
    for (const auto& [name, value] : children) parser.addChildToNode(name, value, node);
    parser.getXMLString(text);
  }
  return text;
}

}  // namespace

bool setPersonGuidInCoreExt(const std::string& appletId, const std::string& guid) {
  const ExternalGateway& gateway = *context().getExternalGateway();
  MessageObject message;
  message.targetType = "Applet";
  message.targetID = appletId;
  message.targetVersion = "1.0";
  message.sourceID = gateway.getAppletID();
  message.sourceVersion = gateway.getAppletVersion();
  message.sourceInstanceID = gateway.getAppletInstanceID();
  message.message = "SetPersonGuid";
  // Escaped, unlike the GUID the extension is used to: outside text must not change the document.
  message.xmlData = XmlBuilder("zetprefs").add("pguid", guid).str();
  message.isAsync = false;
  const std::string reply = gateway.sendMessage(message);
  kLog.info("setPersonGuidInCoreExt responseXML => %s", reply.c_str());
  return true;
}

void finalizeSyncWorkflows(const std::string& eventType, const std::string& selfUpdate, const std::string& errorType,
                           const std::string& errorCode, const std::string& progress, bool freeze) {
  if (freeze) {
    kLog.info("finalizeSyncWorkflows: disabling TIDEWELL ping");
    workflowcalls::unregisterTidewellLifecycle();
    workflowcalls::resetTidewellStartUpParams();
  }
  workflowcalls::broadCastMessageToAllComponents("FinalizeSyncWorkflow",
                                                 parserDocument("data", {{"selfupdate", selfUpdate},
                                                                         {"eventType", eventType},
                                                                         {"errorType", errorType},
                                                                         {"errorCode", errorCode},
                                                                         {"progress", progress},
                                                                         {"freezepanel", freeze ? "true" : "false"}}),
                                                 true);
}

void initializeSyncWorflows() {
  workflowcalls::registerTidewellLifecycle();
  workflowcalls::broadCastMessageToAllComponents("InitSyncWorkflow", "", true);
}

void fetchMarketingContextData() {
  context().m_marketingContext.set("");
  std::string errorType;
  std::string errorCode;
  const workflowcalls::ProfileFields user = workflowcalls::profile();
  // The handler takes "clientID" "orrin_desktop", "producerId" "lumoui_mktg" and "context-key" the user id.
  workflowcalls::fetchMarketingContext(user.accessToken, errorType, errorCode);
  AnalyicsClient::AnalyticsMoreInfo moreInfo;
  moreInfo.errorCode = errorCode;
  moreInfo.errorType = errorType;
  AnalyicsClient(&context())
      .trackEvent(AnalyicsClient::TESSEL_MKT_CONTEXT, moreInfo, nullptr, "", AnalyicsClient::NULL_SUB_CODE, false);
}

void initiateLoadWorkflow() {
  using namespace workflowcalls;
  ApplicationContext& self = context();
  if (isTidewellInstalled()) {
    handleSignInForTidewell();
  } else {
    finalizeSyncWorkflows("Waiting", "false", "", "", "", true);
  }
  std::string proxyUser;
  std::string proxyPassword;
  self.getProxyCrendentials(proxyUser, proxyPassword);

  registerRemoteCommandObservers();
  const ProfileFields user = profile();
  signInComplete(user.foundToken, proxyUser, proxyPassword);

  if (!isAppRunningEx("SHELVAN")) {
    kSignInLog.info("Launching shelvan process");
    if (!launchAppEx("SHELVAN")) kSignInLog.warn("Failed to launch shelvan process");
  }
  self.m_loadWorkflowTime = static_cast<std::time_t>(os::Clock::unixSeconds());

  AnalyicsClient(&self).updateProxyCredentials(
      "proxyCredentialsUpdated",
      parserDocument("proxy-preferences", {{"proxy-user", proxyUser}, {"proxy-password", proxyPassword}}));

  const XmlReader commandLine(self.getCmdArgsXml());
  const std::string appletId = commandLine.text("//CommandLineArguments/appletID");
  if (!commandLine.text("//CommandLineArguments/inputXmlPath").empty() &&
      (appletId == "Merta_UI" || appletId == "AppsPanel_BL")) {
    fetchMarketingContextData();
  }
  changeNotificationIcon(false);
  corvaneSignedIn(user, proxyUser, proxyPassword);
}
