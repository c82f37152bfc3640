#pragma once

#include <cstdint>

#include "platform/threads/Event.h"

namespace TamselUtils {

/// The object behind an event handle.
class TamselEventsIntl {
public:
  /// 0: an Event needs nothing from the system that could be refused.
  int CreateEvntIntl() { return 0; }
  void CloseHandleIntl() { m_event.reset(); }
  void SetEvntIntl() { m_event.set(); }
  void ResetEvntIntl() { m_event.reset(); }
  int WaitforEvntIntl(std::int64_t milliseconds);

private:
  Event m_event;
};

}  // namespace TamselUtils

using Tamsel_Event_t = TamselUtils::TamselEventsIntl*;

/// Events behind handles, for callers that cannot hold an Event as a member.
namespace TamselUtils::EventUtils {

inline constexpr std::int64_t kNoTimeLimit = -1;

/// A new event, not signalled, for the caller to destroy; null on failure.
Tamsel_Event_t CreateEvnt();
/// 0, or -1 for a null handle.
int DestroyEvent(Tamsel_Event_t event);

void SetEvnt(Tamsel_Event_t event);
void ResetEvnt(Tamsel_Event_t event);
/// 0 signalled, 1 timed out, 2 for a null handle or a stopped thread.
int WaitforEvent(Tamsel_Event_t event, std::int64_t milliseconds);

}  // namespace TamselUtils::EventUtils
