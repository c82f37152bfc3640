#include "platform/threads/EventUtils.h"

#include <memory>

#include "platform/logging/Log.h"

namespace TamselUtils {
namespace {

constexpr Log kLog = Log::utility("TamselEvents");
constexpr int kWaitFailed = 2;

bool isValid(Tamsel_Event_t event, const char* operation) {
  if (!event) kLog.error("NULL Tamsel_Event_t object passed in %s ", operation);
  return event != nullptr;
}

}  // namespace

int TamselEventsIntl::WaitforEvntIntl(std::int64_t milliseconds) {
  if (milliseconds == EventUtils::kNoTimeLimit) return m_event.wait();
  return m_event.wait(std::chrono::milliseconds(milliseconds));
}

Tamsel_Event_t EventUtils::CreateEvnt() {
  auto event = std::make_unique<TamselEventsIntl>();
  if (event->CreateEvntIntl() != 0) {
    kLog.warn("Failed in CreateEvnt");
    return nullptr;
  }
  return event.release();
}

int EventUtils::DestroyEvent(Tamsel_Event_t event) {
  if (!isValid(event, "DestroyEvent")) return -1;
  const std::unique_ptr<TamselEventsIntl> owned(event);
  owned->CloseHandleIntl();
  return 0;
}

void EventUtils::SetEvnt(Tamsel_Event_t event) {
  if (isValid(event, "SetEvnt")) event->SetEvntIntl();
}

void EventUtils::ResetEvnt(Tamsel_Event_t event) {
  if (isValid(event, "ResetEvnt")) event->ResetEvntIntl();
}

int EventUtils::WaitforEvent(Tamsel_Event_t event, std::int64_t milliseconds) {
  return isValid(event, "WaitforEvent") ? event->WaitforEvntIntl(milliseconds) : kWaitFailed;
}

}  // namespace TamselUtils
