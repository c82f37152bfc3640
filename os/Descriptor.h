#pragma once

#include <poll.h>

#include <span>
#include <string_view>
#include <utility>

#include "os/Clock.h"

namespace os {

/// Owns a file descriptor.
class Descriptor {
public:
  Descriptor() = default;
  explicit Descriptor(int fd) : m_fd(fd) {}
  Descriptor(Descriptor&& other) noexcept : m_fd(other.release()) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    reset(other.release());
    return *this;
  }
  ~Descriptor() { reset(); }

  explicit operator bool() const { return m_fd >= 0; }
  int get() const { return m_fd; }
  int release() { return std::exchange(m_fd, -1); }
  /// Closes the descriptor held so far, leaving errno alone.
  void reset(int fd = -1);

private:
  int m_fd = -1;
};

enum class Readiness { Ready, TimedOut, Stopped, Failed };

/// poll(2) that follows the Clock and ends when the calling thread is asked to stop. An error or a hang-up on a
/// descriptor counts as Ready; `revents` tells which.
Readiness waitForAny(std::span<pollfd> descriptors, Clock::TimePoint deadline = Clock::kNever);
Readiness waitFor(int fd, short events, Clock::TimePoint deadline = Clock::kNever);

/// Writes all of `bytes` to a blocking descriptor. False, with errno set, on an error.
bool writeAll(int fd, std::string_view bytes);

}  // namespace os
