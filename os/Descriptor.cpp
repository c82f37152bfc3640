#include "os/Descriptor.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "os/Stop.h"

namespace os {

void Descriptor::reset(int fd) {
  const int error = errno;
  if (m_fd >= 0) ::close(m_fd);
  m_fd = fd;
  errno = error;
}

Readiness waitForAny(std::span<pollfd> descriptors, Clock::TimePoint deadline) {
  const Descriptor alarm(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!alarm) return Readiness::Failed;
  const Wakeup wakeup([&alarm] { ::eventfd_write(alarm.get(), 1); });

  std::vector<pollfd> watched(descriptors.begin(), descriptors.end());
  watched.push_back({alarm.get(), POLLIN, 0});
  while (!stopRequested()) {
    const auto timeout = Clock::realTimeUntil(deadline);
    if (::poll(watched.data(), watched.size(), static_cast<int>(timeout.count())) < 0) {
      if (errno == EINTR) continue;
      return Readiness::Failed;
    }
    std::copy_n(watched.begin(), descriptors.size(), descriptors.begin());
    if (std::ranges::any_of(descriptors, &pollfd::revents)) return Readiness::Ready;
    if (timeout == 0ms) return Readiness::TimedOut;
    eventfd_t ignored = 0;
    ::eventfd_read(alarm.get(), &ignored);
  }
  return Readiness::Stopped;
}

Readiness waitFor(int fd, short events, Clock::TimePoint deadline) {
  pollfd descriptor{fd, events, 0};
  return waitForAny({&descriptor, 1}, deadline);
}

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = TEMP_FAILURE_RETRY(::write(fd, bytes.data(), bytes.size()));
    if (written < 0) return false;
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

}  // namespace os
