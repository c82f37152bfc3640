#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "os/Descriptor.h"
#include "os/DistributedNotification.h"
#include "os/FileContents.h"
#include "tests/support/RootTest.h"

namespace {

class DistributedNotificationTest : public RootTest {
protected:
  /// A FIFO with a reader that never blocks; its writer end is its own, so that a post can open it.
  os::Descriptor listenAt(const std::string& path) {
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
    return os::Descriptor(::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
  }
  static std::string received(const os::Descriptor& fifo) {
    char buffer[256];
    const ssize_t count = ::read(fifo.get(), buffer, sizeof buffer);
    return count > 0 ? std::string(buffer, static_cast<size_t>(count)) : "";
  }
};

TEST_F(DistributedNotificationTest, APostReachesEachListenerInTheFolderAndNoFifoALinkThereNames) {
  const std::string folder = os::distributedNotificationFolder();
  std::filesystem::create_directories(folder);
  const os::Descriptor listener = listenAt(folder + "/4242");
  const os::Descriptor elsewhere = listenAt(sandbox.path("elsewhere.fifo"));
  std::filesystem::create_symlink(sandbox.path("elsewhere.fifo"), folder + "/planted");
  const std::string file = sandbox.writeFile(folder + "/a-file", "");

  EXPECT_TRUE(os::postDistributedNotification("com.norvu.test.Name", "object"));
  EXPECT_EQ(received(listener), "com.norvu.test.Name\tobject\n");
  EXPECT_EQ(received(elsewhere), "");
  EXPECT_EQ(os::readFile(file), "");
}

}  // namespace
