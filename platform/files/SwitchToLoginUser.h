#pragma once

#include <sys/types.h>

#include <cstdint>

namespace TamselUtils {

class NativeCriticalSection;

/// Makes the whole process act as the console user while it lives, for one lookup that must see that user's
/// folders. Every instance holds the one process-wide recursive lock "SwitchToLoginUserCriticalSection", so
/// switches never overlap; a nested one on the same thread changes nothing. Without a console user, or without
/// the right to switch, it changes nothing either.
class SwitchToLoginUser {
public:
  SwitchToLoginUser();
  ~SwitchToLoginUser();
  SwitchToLoginUser(const SwitchToLoginUser&) = delete;
  SwitchToLoginUser& operator=(const SwitchToLoginUser&) = delete;

  /// The lock of every switch, for whatever else changes the process's effective user.
  static NativeCriticalSection& criticalSection();

  /// Whether this instance switched, and so will switch back.
  bool switched() const { return m_savedUserId != -1; }

private:
  std::int32_t m_savedUserId = -1;  // the effective user id to restore
};

}  // namespace TamselUtils
