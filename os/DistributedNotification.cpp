#include "os/DistributedNotification.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "os/Descriptor.h"
#include "os/Root.h"

namespace os {

std::string distributedNotificationFolder() {
  return temporaryFolder() + "/DistributedNotifications";
}

bool postDistributedNotification(const std::string& name, const std::string& object) {
  std::error_code error;
  const std::string line = name + "\t" + object + "\n";
  for (const auto& entry : std::filesystem::directory_iterator(distributedNotificationFolder(), error)) {
    // Anyone may add to the folder: a link there leads nowhere, so that no one can point a post at another FIFO.
    if (!std::filesystem::is_fifo(entry.symlink_status(error))) continue;
    const Descriptor listener(::open(entry.path().c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (listener) writeAll(listener.get(), line);
  }
  return !error || error == std::errc::no_such_file_or_directory;
}

}  // namespace os
