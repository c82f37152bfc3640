#include "prefstore/DistributedNotification.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "os/Descriptor.h"
#include "os/Root.h"

std::string distributedNotificationFolder() {
  return os::temporaryFolder() + "/DistributedNotifications";
}

bool postDistributedNotification(const std::string& name, const std::string& object) {
  std::error_code error;
  const std::string line = name + "\t" + object + "\n";
  for (const auto& entry : std::filesystem::directory_iterator(distributedNotificationFolder(), error)) {
    if (!entry.is_fifo(error)) continue;
    const os::Descriptor listener(::open(entry.path().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    if (listener) os::writeAll(listener.get(), line);
  }
  return !error || error == std::errc::no_such_file_or_directory;
}
