#include "commandcentre/LumoComponentHandlers.h"

#include "commandcentre/LumoComponentManager.h"
#include "core/ApplicationContext.h"
#include "core/MessageObject.h"

namespace {

LumoComponentManager& manager() {
  return ApplicationContext::GetInstance()->getComponentManager();
}

}  // namespace

std::string OnHeaderAlertClick(const MessageObject& /*message*/) {
  manager().onHeaderAlertClick();
  return "true";
}

std::string OnTopStatusBarInstallClicked(const MessageObject& /*message*/) {
  manager().OnTopStatusBarInstallClicked();
  return "true";
}

std::string OnHeaderAlertLearnMore(const MessageObject& /*message*/) {
  manager().OnHeaderAlertLearnMore();
  return "true";
}

std::string OnPri1InstallErrorCancel(const MessageObject& /*message*/) {
  manager().OnPri1InstallErrorCancel();
  return "true";
}

std::string OnPri1RetryableErrorCancel(const MessageObject& /*message*/) {
  manager().OnPri1RetryableErrorCancel();
  return "true";
}

std::string isYarrowDependencyComponent(const MessageObject& message) {
  return manager().isYarrowDependencyComponent(message.xmlData) ? "true" : "false";
}
