// grindle-notifier listening|deaf
// Holds the notifier's semaphore and prints "ready". A listening one ends on the terminate notification; a deaf one
// runs until it is killed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "prefstore/BraskSemaphores.h"
#include "prefstore/DistributedNotification.h"

namespace {

constexpr int kLockId = 77445459;
constexpr int kHolders = 255;
constexpr const char* kTerminate = "com.norvu.grindle.GrindleNotifier.TerminateInstance_Notification";

}  // namespace

int main(int argc, char** argv) {
  const bool listening = argc > 1 && std::string(argv[1]) == "listening";
  BraskSemaphoreLock lock(kLockId, kHolders, kLockTypeMachine);
  if (!lock.AcquireLock()) return 1;

  int fifo = -1;
  if (listening) {
    const std::string folder = distributedNotificationFolder();
    ::mkdir(folder.c_str(), 0777);
    const std::string path = folder + "/" + std::to_string(::getpid());
    if (::mkfifo(path.c_str(), 0600) != 0) return 1;
    fifo = ::open(path.c_str(), O_RDWR);  // its own writer end keeps reads from ending
  }
  std::puts("ready");
  std::fflush(stdout);
  if (!listening) {
    for (;;) ::pause();
  }

  std::string received;
  char buffer[256];
  for (ssize_t count; (count = ::read(fifo, buffer, sizeof buffer)) > 0;) {
    received.append(buffer, count);
    if (received.find(std::string(kTerminate) + "\t") != std::string::npos) break;
  }
  return 0;
}
