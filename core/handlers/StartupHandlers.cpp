#include "core/handlers/StartupHandlers.h"

#include "core/ApplicationContext.h"
#include "core/ExternalGateway.h"
#include "core/MessageObject.h"
#include "core/workflows/ComponentCalls.h"
#include "core/workflows/StartupWorkflow.h"
#include "platform/logging/Log.h"
#include "services/AnalyicsClient.h"

namespace {
constexpr Log kLog{"HearthcoreMessageHandler"};
}

std::string BeginWorkflow(const MessageObject& message) {
  ApplicationContext& self = *ApplicationContext::GetInstance();
  kLog.info("LoadTimeLogs: Inside BeginWorkflow");
  if (self.m_forceQuit) {
    kLog.error("Ignoring Begin Workflow as BL is quitting. Sending Quit Signal to UI");
    self.sendSyncMessageToContainerUI("QuitUI", "", true);
    return "";
  }
  if (self.m_begun.exchange(true)) {
    kLog.info("LoadTimeLogs: BeginWorkflow is already been done. Skipping the request");
    return "";
  }
  if (self.getCmdArgsXml().empty()) self.setCmdArgsXml(message.xmlData);
  self.m_identityEnvironment.set(getTollanEnvPreference());

  MessageObject versionRequest;
  versionRequest.targetType = "Core";
  versionRequest.targetID = "Core";
  versionRequest.targetVersion = "1.0";
  versionRequest.message = "GetCurrentApplicationVersion";
  AnalyicsClient(&self).setOrrinVersion(self.getExternalGateway()->sendSyncMessage(versionRequest));

  workflowcalls::onInitWorkflow();
  std::string user;
  std::string password;
  const bool available = workflowcalls::getProxyCredentials(user, password);
  self.m_proxyCredentialsAvailable = available;
  kLog.info("getProxyCredentials in BeginWorkflow: isProxyAvailable: %d, isProxyUserEmpty: %d, isProxyPassEmpty: %d",
            available, user.empty(), password.empty());
  if (available) {
    self.setProxyCrendentials(user, password);
    workflowcalls::onProxyUpdateEvent(user, password);
  }
  startMainWorkflowThread(self);
  return "";
}
