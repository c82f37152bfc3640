#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <future>

#include "download/engine/FileDownloadManager.h"
#include "os/Clock.h"
#include "os/Descriptor.h"
#include "standins/files/FileServer.h"
#include "tests/download/DownloadTest.h"
#include "tests/support/OwnProcess.h"

namespace {

namespace fs = std::filesystem;
using standins::FileServer;

/// A tmpfs of `bytes` at `path`, seen by this process alone, in a mount namespace of its own that ends with it: for
/// a test that runs in its own process.
class SmallVolume {
public:
  SmallVolume(std::string path, std::size_t bytes) : m_path(std::move(path)) {
    fs::create_directories(m_path);
    m_mounted = ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                ::mount("tmpfs", m_path.c_str(), "tmpfs", 0, ("size=" + std::to_string(bytes)).c_str()) == 0;
  }
  ~SmallVolume() {
    if (m_mounted) ::umount2(m_path.c_str(), MNT_DETACH);
  }
  SmallVolume(const SmallVolume&) = delete;
  SmallVolume& operator=(const SmallVolume&) = delete;

  bool mounted() const { return m_mounted; }

private:
  std::string m_path;
  bool m_mounted = false;
};

class DownloadPlacesTest : public DownloadTest {};

// Whatever is planted at a name that the download opens, it neither writes through it nor waits on it.
TEST_F(DownloadPlacesTest, ALinkOrAFifoAtADownloadsNameIsNeitherFollowedNorWaitedOn) {
  enum class Plant { Link, Fifo };
  struct Case {
    const char* name;
    Plant plant;
    bool completes;  // the resume file is the download's to replace; the others are refused
  };
  const std::vector<Case> cases = {
      {"file.bin.sorreldownload", Plant::Link, false},
      {"file.bin.sorreldownload", Plant::Fifo, false},
      {"file.bin.sorreldownload.sorrel", Plant::Link, true},
      {"file.bin.sorreldownload.sorrel", Plant::Fifo, true},
      {"file.bin", Plant::Link, false},
      {"file.bin", Plant::Fifo, false},
  };
  FileServer server(randomBytes(5 << 20, 51));
  const std::string outside = sandbox.writeFile("outside/kept.bin", "not to be written");
  for (const bool resuming : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << (c.plant == Plant::Link ? " link" : " fifo")
                                      << (resuming ? " beside a kept temporary file" : ""));
      fs::remove_all(folder);
      fs::create_directories(folder);
      const std::string planted = folder + "/" + c.name;
      // With the temporary file and the resume file both there, the download opens them to resume.
      if (resuming && c.name != std::string("file.bin.sorreldownload"))
        sandbox.writeFile("downloads/file.bin.sorreldownload", std::string(5 << 20, '\0'));
      if (resuming && c.name != std::string("file.bin.sorreldownload.sorrel"))
        sandbox.writeFile("downloads/file.bin.sorreldownload.sorrel", "Norvu_Download_001\n");
      if (c.plant == Plant::Link)
        fs::create_symlink(outside, planted);
      else
        ASSERT_EQ(::mkfifo(planted.c_str(), 0600), 0);

      FileDownloadManager manager;
      RuskInputStruct input = request(server);
      ASSERT_EQ(manager.initFileDownloader(input), 0);
      std::future<void> started = std::async(std::launch::async, [&] {
        if (manager.startDownload() == 0) {
          EXPECT_TRUE(eventually([&] { return ended(manager); }));
        }
      });
      // A download held by the FIFO is let go by both of its ends, and some bytes.
      ASSERT_TRUE(endsInTime(started, [&] {
        const os::Descriptor other(::open(planted.c_str(), O_RDWR | O_NONBLOCK));
        (void)!::write(other.get(), "let go", 6);
      }));
      EXPECT_EQ(manager.state() == RuskDownloadStates::COMPLETED, c.completes) << manager.state();
      if (c.completes) {
        EXPECT_TRUE(os::readFile(target) == server.content());
      }
      EXPECT_TRUE(os::readFile(outside) == "not to be written");
      // What was refused stays as it was, and no link became the final file.
      if (!c.completes) {
        EXPECT_EQ(fs::symlink_status(planted).type(),
                  c.plant == Plant::Link ? fs::file_type::symlink : fs::file_type::fifo);
      }
      if (c.name != std::string("file.bin")) {
        EXPECT_FALSE(fs::is_symlink(fs::symlink_status(target)));
      }
      manager.closeDownloader();
    }
  }
}

// A volume that cannot hold the file is said to be full, at once, and the download leaves nothing on it.
TEST_F(DownloadPlacesTest, AFullDiskIsTheDiskFullErrorAndLeavesNothing) {
  if (!inOwnProcess()) return runInOwnProcess();
  SmallVolume volume(sandbox.path("small"), 4 << 20);
  if (!volume.mounted()) GTEST_SKIP() << "no mount namespace for this user";
  struct Case {
    const char* what;
    std::string content;
    bool gzip;
  };
  const std::vector<Case> cases = {
      {"a file larger than the volume", randomBytes(5 << 20, 52), false},
      {"a gzip stream that unpacks to more than the volume", std::string(6 << 20, 'z'), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FileServer server(c.content);
    server.setGzip(c.gzip);
    RuskInputStruct input = request(server);
    input.targetFolderPath = sandbox.path("small/downloads");
    input.prefs.singleStreamDownload = c.gzip;
    FileDownloadManager manager;
    ASSERT_EQ(manager.initFileDownloader(input), 0);
    // A slow clock, so that even a loaded machine prepares the download long before a retry's first wait is over.
    if (!c.gzip) os::Clock::setSpeed(0.1);
    const os::Clock::TimePoint started = os::Clock::now();
    if (manager.startDownload() == 0) {
      ASSERT_TRUE(eventually([&] { return ended(manager) || manager.state() == RuskDownloadStates::PAUSED; }));
    }
    if (!c.gzip) {
      EXPECT_LT(os::Clock::now() - started, 500ms) << "the full disk was asked again";
    }
    os::Clock::setSpeed(1);
    EXPECT_NE(manager.state(), RuskDownloadStates::COMPLETED);
    ErrorStruct error;
    manager.getLastError(error);
    EXPECT_EQ(error.errorType, -30) << error.errorMessage;
    EXPECT_EQ(error.extendedErrorCode, 10020u);
    manager.closeDownloader();
    // A download that cannot start leaves nothing; one unpacked at its end keeps only what it downloaded.
    EXPECT_EQ(fs::exists(input.targetFolderPath), c.gzip);
    EXPECT_EQ(filesLeft(input.targetFolderPath),
              c.gzip ? std::vector<std::string>{"file.bin.sorreldownload"} : std::vector<std::string>{});
  }
}

}  // namespace
