#include "core/workflows/StartupWorkflow.h"

#include <map>

#include "core/ApplicationContext.h"
#include "core/ExternalGateway.h"
#include "core/MessageHandler.h"
#include "core/MessageObject.h"
#include "core/PrefsManagerWrapper.h"
#include "core/ZetContainerCommonUtils.h"
#include "core/workflows/ComponentCalls.h"
#include "core/workflows/PeriodicRefresh.h"
#include "core/workflows/SignInCompletion.h"
#include "platform/logging/Log.h"
#include "platform/threads/NativeThread.h"
#include "platform/xml/XMLParser.h"
#include "platform/xml/XmlBuilder.h"
#include "platform/xml/XmlReader.h"
#include "services/AnalyicsClient.h"

namespace {

constexpr Log kLog{"HearthcoreMessageHandler"};

/// The command line with `relaunch="false"` on its root, as the parser writes it; "" for one that does not parse.
std::string markedCommandLine(const std::string& commandLineXml) {
  TamselUtils::XMLParser parser;
  TamselUtils::XMLNodeHandle root = nullptr;
  std::string text;
  if (parser.initWithXMLString(commandLineXml) && parser.getRootNode(&root)) {
    parser.addAttributeToNode(root, "relaunch", "false");
    parser.getXMLString(text);
  }
  return text;
}

void sendAnalyticsGlobalParams(ApplicationContext& context, const std::string& productId) {
  const ExternalGateway& gateway = *context.getExternalGateway();
  MessageObject message;
  message.targetType = "Applet";
  message.targetID = "Analytics_CoreExt";
  message.targetVersion = "1.0";
  message.message = "tessel.analytics.solk.addGlobalParams";
  message.xmlData = XmlBuilder("analyticsParams").add("Product_ID", productId).str();
  message.sourceID = gateway.getAppletID();
  message.sourceVersion = gateway.getAppletVersion();
  message.sourceInstanceID = gateway.getAppletInstanceID();
  message.isAsync = false;
  gateway.sendMessage(message);
}

/// Hands the stored proxy credentials to the "ProxyDataBroadcast" handler. The body holds the password: not logged.
void broadcastStoredProxyCredentials(ApplicationContext& context) {
  std::string user;
  std::string password;
  context.getProxyCrendentials(user, password);
  MessageObject message;
  message.message = "ProxyDataBroadcast";
  message.xmlData = XmlBuilder("proxy-preferences")
                        .add("proxy-user", user)
                        .add("proxy-password", password)
                        .add("fSaveProxyCredentials", "false")
                        .str();
  context.getMessageHandler()->handle(message);
}

}  // namespace

std::string getTollanEnvPreference() {
  ApplicationContext& context = *ApplicationContext::GetInstance();
  std::string environment = context.getPrefsManager()->getNamespaceProperty("tessel.container", "TOLLAN_ENV", "");
  return environment.empty() ? context.m_identityEnvironment.get() : environment;
}

bool startMainWorkflowThread(ApplicationContext& context) {
  const std::lock_guard lock(context.m_threadStartMutex);
  if (context.m_stop) return false;
  const auto thread = std::make_shared<TamselUtils::NativeThread>(false);
  if (!thread->start([&context] { MainWorkflow(&context); })) return false;
  context.m_mainWorkflowThread.set(thread);
  return true;
}

void* MainWorkflow(void* argument) {
  using namespace workflowcalls;
  ApplicationContext& context = *static_cast<ApplicationContext*>(argument);

  context.setCmdArgsXml(markedCommandLine(context.getCmdArgsXml()));
  const std::string commandLine = context.getCmdArgsXml();
  kLog.info("LoadTimeLogs: Inside MainWorkflow Command Line is %s", commandLine.c_str());
  sendCommandLineToCore();

  const XmlReader arguments(commandLine);
  const std::string workflowId = arguments.text("//CommandLineArguments/runnelWorkflowID");
  const std::string installerWorkflowId = arguments.text("//CommandLineArguments/runnelInstallerWorkflowID");
  const std::string productId = arguments.text("//CommandLineArguments/sapCodeRunnel");
  AnalyicsClient analytics(&context);
  if (!workflowId.empty()) {
    analytics.setRunnelWorkflowID(workflowId);
    context.setRunnelWorkflowId(workflowId);
  }
  if (!installerWorkflowId.empty()) {
    analytics.setRunnelInstallerWorkflowID(installerWorkflowId);
    context.setRunnelInstallerWorkflowId(installerWorkflowId);
  }
  if (arguments.text("//CommandLineArguments/mode") == "Ferran") {
    kLog.info("LoadTimeLogs: Inside MainWorkflow. Mode is Ferran");
    setFerranMode(true);
  }

  sendAnalyticsGlobalParams(context, productId);
  AnalyicsClient::AnalyticsMoreInfo moreInfo;
  moreInfo.productId = productId;
  const AnalyicsClient::Attributes noAttributes;
  analytics.trackEvent(AnalyicsClient::TESSEL_HEADLESS_LAUNCH, moreInfo, &noAttributes,
                       arguments.text("//CommandLineArguments/userGuid"), AnalyicsClient::NULL_SUB_CODE, false);

  context.initializeITAdminPreferences();
  initCorvaneClient();
  if (std::string locale; ZetContainerCommonUtils::getLocale(locale) && !locale.empty()) {
    context.m_locale.set(locale);
  }
  loadPanels();
  sendCommandLineToPanels(context.getCmdArgsXml());
  if (context.m_proxyCredentialsAvailable) broadcastStoredProxyCredentials(context);
  getDeviceDetails(false);

  resetSignInStateMachine();
  for (const SignInWorkflow workflow : {SIGN_IN_WORKFLOW, SIGN_OUT_WORKFLOW, AUTHORISE_USER_WORKFLOW}) {
    setWorkflowCompleteCallback(workflow, onSignInWorkflowFinished);
  }
  handleSignInClientRequest(SIGN_IN_WORKFLOW);

  enableQuit();
  startPeriodicRefreshThread(context);
  context.m_mainWorkflowDone = true;
  sendApplicationInfo(false);  // start-up waits for the versions
  kLog.info("LoadTimeLogs: End BeginWorklow...");
  return nullptr;
}
