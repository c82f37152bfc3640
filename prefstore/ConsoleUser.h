#pragma once

#include <sys/types.h>

// PENDING: fold into the platform layer's console-user switch once it is there; both must share its lock.

/// While it lives, the process acts as the console user (the owner of the home folder) when it runs as someone
/// else and may take that user's id. The effective user belongs to the whole process, so every switch holds one
/// process-wide lock; a nested switch on the same thread changes nothing.
class ConsoleUserScope {
public:
  ConsoleUserScope();
  ~ConsoleUserScope();
  ConsoleUserScope(const ConsoleUserScope&) = delete;
  ConsoleUserScope& operator=(const ConsoleUserScope&) = delete;

  /// False when a switch was needed and failed.
  bool switched() const { return m_ok; }

private:
  uid_t m_saved = static_cast<uid_t>(-1);
  bool m_ok = true;
};
