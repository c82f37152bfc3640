#include "core/handlers/CommandCentreHandlers.h"

#include "commandcentre/TidewellHandler.h"
#include "core/ApplicationContext.h"
#include "core/MessageObject.h"
#include "platform/logging/Log.h"

namespace {

constexpr Log kLog{"HearthcoreMessageHandler"};

}  // namespace

std::string RestartTidewell(const MessageObject& /*message*/) {
  kLog.info("Inside: RestartTidewell..");
  ApplicationContext::GetInstance()->getTidewellHandler()->restartTidewell();
  return "true";
}
