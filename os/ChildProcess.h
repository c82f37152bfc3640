#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "os/Clock.h"

namespace os {

/// A program to run, never through a shell. A name without "/" is looked up on the PATH.
struct Command {
  std::string program;
  std::vector<std::string> arguments;
};

/// The descriptors that become a child's standard streams: kNull stands for /dev/null, kInherited for the same
/// stream of this process.
struct ChildStreams {
  static constexpr int kNull = -1;
  static constexpr int kInherited = -2;

  /// Those of this process.
  static ChildStreams inherited() { return {kInherited, kInherited, kInherited}; }

  int input = kNull;
  int output = kNull;
  int errors = kNull;
};

/// A process that we started. It inherits no other descriptors and no signal settings. Used by one thread at a
/// time. Destroying the object leaves the process running; a later `start` reaps it once it has ended.
class ChildProcess {
public:
  /// Nothing, with errno set, when the program cannot be executed.
  static std::optional<ChildProcess> start(const Command& command, ChildStreams streams = {});

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ~ChildProcess();

  pid_t pid() const { return m_pid; }

  /// The exit status, or 128 plus the signal that ended the process. Nothing when it still runs at the deadline,
  /// or when the calling thread is asked to stop.
  std::optional<int> wait(Clock::TimePoint deadline = Clock::kNever);

  /// Kills the process unless it has ended, and waits for that.
  void kill();

private:
  explicit ChildProcess(pid_t pid) : m_pid(pid) {}
  bool reap(int options);

  pid_t m_pid;
  std::optional<int> m_exitStatus;
};

struct CapturedRun {
  int exitStatus = 0;
  std::string output;
  std::string errors;
};

/// Runs a program to its end. Nothing when it cannot be started, or when a stop of the calling thread killed it.
std::optional<CapturedRun> runAndCapture(const Command& command);

}  // namespace os
