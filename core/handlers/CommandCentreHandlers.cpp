#include "core/handlers/CommandCentreHandlers.h"

#include "commandcentre/LumoComponentManager.h"
#include "commandcentre/TidewellHandler.h"
#include "core/ApplicationContext.h"
#include "core/MessageObject.h"
#include "platform/logging/Log.h"

namespace {

constexpr Log kLog{"HearthcoreMessageHandler"};

LumoComponentManager& components() {
  return ApplicationContext::GetInstance()->getComponentManager();
}

/// A button of the update experiences: the component manager acts, and the sender hears "true" at once.
std::string click(void (LumoComponentManager::*handler)()) {
  (components().*handler)();
  return "true";
}

}  // namespace

std::string RestartTidewell(const MessageObject& /*message*/) {
  kLog.info("Inside: RestartTidewell..");
  ApplicationContext::GetInstance()->getTidewellHandler()->restartTidewell();
  return "true";
}

std::string OnHeaderAlertClick(const MessageObject& /*message*/) {
  return click(&LumoComponentManager::onHeaderAlertClick);
}
std::string OnTopStatusBarInstallClicked(const MessageObject& /*message*/) {
  return click(&LumoComponentManager::OnTopStatusBarInstallClicked);
}
std::string OnHeaderAlertLearnMore(const MessageObject& /*message*/) {
  return click(&LumoComponentManager::OnHeaderAlertLearnMore);
}
std::string OnPri1InstallErrorCancel(const MessageObject& /*message*/) {
  return click(&LumoComponentManager::OnPri1InstallErrorCancel);
}
std::string OnPri1RetryableErrorCancel(const MessageObject& /*message*/) {
  return click(&LumoComponentManager::OnPri1RetryableErrorCancel);
}

std::string isYarrowDependencyComponent(const MessageObject& message) {
  return components().isYarrowDependencyComponent(message.xmlData) ? "true" : "false";
}
