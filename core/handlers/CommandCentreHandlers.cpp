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

}  // namespace

std::string RestartTidewell(const MessageObject& /*message*/) {
  kLog.info("Inside: RestartTidewell..");
  ApplicationContext::GetInstance()->getTidewellHandler()->restartTidewell();
  return "true";
}

std::string OnHeaderAlertClick(const MessageObject& /*message*/) {
  components().onHeaderAlertClick();
  return "true";
}

std::string OnTopStatusBarInstallClicked(const MessageObject& /*message*/) {
  components().OnTopStatusBarInstallClicked();
  return "true";
}

std::string OnHeaderAlertLearnMore(const MessageObject& /*message*/) {
  components().OnHeaderAlertLearnMore();
  return "true";
}

std::string OnPri1InstallErrorCancel(const MessageObject& /*message*/) {
  components().OnPri1InstallErrorCancel();
  return "true";
}

std::string OnPri1RetryableErrorCancel(const MessageObject& /*message*/) {
  components().OnPri1RetryableErrorCancel();
  return "true";
}

std::string isYarrowDependencyComponent(const MessageObject& message) {
  return components().isYarrowDependencyComponent(message.xmlData) ? "true" : "false";
}
