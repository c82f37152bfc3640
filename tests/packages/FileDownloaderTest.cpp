#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <future>
#include <thread>
#include <tuple>

#include "download/engine/ErrorStruct.h"
#include "download/engine/RuskProgressStruct.h"
#include "download/engine/SorrelFileManager.h"
#include "download/engine/ruskUtilities.h"
#include "download/packages/FileDownloader.h"
#include "download/packages/ValidatorFactory.h"
#include "os/Descriptor.h"
#include "tests/packages/PackageTest.h"

namespace packagetest {
namespace {

/// A downloader that makes the engine's first answer inside `start()` its last one: the download ends, as it can
/// for a small file, before `start()` has returned.
class AnsweredInStart : public FileDownloader {
public:
  explicit AnsweredInStart(std::function<void(FileDownloader&)> answer) : m_answer(std::move(answer)) {}

  bool startAnswered() {
    m_starter = std::this_thread::get_id();
    const bool started = start();
    m_starter = std::thread::id();
    return started;
  }
  bool answered() const { return m_answered; }

  int execute(InterceptType type, const void* data, unsigned size) override {
    const int result = FileDownloader::execute(type, data, size);
    if (!m_answered && std::this_thread::get_id() == m_starter) {
      m_answered = true;
      m_answer(*this);
    }
    return result;
  }

private:
  std::function<void(FileDownloader&)> m_answer;
  std::atomic<std::thread::id> m_starter{};
  std::atomic<bool> m_answered{false};
};

class FileDownloaderTest : public PackageTest {
protected:
  RuskPrefStruct preferences() const {
    RuskPrefStruct prefs;
    prefs.segmentSize = 65536;
    prefs.fastReadMode = true;
    return prefs;
  }
  bool prepare(FileDownloader& downloader) {
    if (!downloader.initialize(server.url(), work, "file", "")) return false;
    downloader.setDownloadPreferences(preferences());
    return downloader.performPreDownloadSteps();
  }

  standins::FileServer server{randomBytes(4 * 65536)};
};

TEST_F(FileDownloaderTest, AnAnswerThatComesBeforeTheStartReturnsIsKept) {
  // A run that is stopped at once leaves its resume file, so that the next start reads it and reports progress
  // from within the engine's start.
  server.setThrottle(64 * 1024);
  {
    FileDownloader first;
    ASSERT_TRUE(prepare(first));
    ASSERT_TRUE(first.start());
    first.closeDownloader();
  }
  ASSERT_TRUE(std::filesystem::exists(work + "/file.sorreldownload.sorrel"));

  const auto completed = [](FileDownloader& downloader) {
    RuskProgressStruct progress;
    progress.downloadState = RuskDownloadStates::COMPLETED;
    downloader.execute(FileDownloader::DOWNLOAD_PROGRESS, &progress, sizeof progress);
  };
  const auto failed = [](bool resumable) {
    return [resumable](FileDownloader& downloader) {
      ErrorStruct error;
      error.errorType = -60;
      error.isResumable = resumable;
      downloader.execute(FileDownloader::DOWNLOAD_ERROR, &error, sizeof error);
    };
  };
  const struct {
    const char* name;
    std::function<void(FileDownloader&)> answer;
    std::uint32_t state;
  } cases[] = {
      {"completed", completed, FileDownloader::COMPLETED},
      {"fatal error", failed(false), FileDownloader::FATAL_ERROR},
      {"retryable error", failed(true), FileDownloader::RETRYABLE_ERROR},
  };
  for (const auto& [name, answer, state] : cases) {
    SCOPED_TRACE(name);
    AnsweredInStart downloader(answer);
    ASSERT_TRUE(prepare(downloader));
    ASSERT_TRUE(downloader.startAnswered());
    ASSERT_TRUE(downloader.answered()) << "the engine reported nothing while it started";
    EXPECT_EQ(downloader.getCurrentState(), state);
    downloader.closeDownloader();
  }
}

// The check of kept segments reads the temporary file only when it is a regular file, and so never waits on a FIFO.
TEST_F(FileDownloaderTest, AFifoAtTheTemporaryNameIsNotWaitedOn) {
  std::filesystem::create_directories(work);
  const std::string fifo = work + "/file.sorreldownload";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto validator =
      ValidatorFactory().createFromPath(sandbox.writeFile("validation.xml", validationXml(server.content(), 65536)));
  ASSERT_TRUE(validator);
  FileDownloader downloader;
  downloader.setValidator(validator.get());
  std::future<void> prepared = std::async(std::launch::async, [&] { std::ignore = prepare(downloader); });
  EXPECT_TRUE(endsInTime(prepared, [&] { os::Descriptor(::open(fifo.c_str(), O_RDWR | O_NONBLOCK)); }));
  downloader.closeDownloader();
  downloader.setValidator(nullptr);
}

// A segment that the resume file calls complete but the temporary file ends before is no kept segment.
TEST_F(FileDownloaderTest, AKeptSegmentPastTheTemporaryFilesEndDropsTheResumeFile) {
  const std::string temporary = sandbox.writeFile("work/file.sorreldownload", "short");
  const std::string resumePath = temporary + SorrelFileManager::kExtension;
  std::uint64_t ignored = 0;
  ASSERT_TRUE(ruskUtilities::createFile(resumePath, ignored));
  {
    SorrelFileManager resume;
    ASSERT_TRUE(resume.init(resumePath));
    ASSERT_TRUE(resume.writeSorrelMetaInfoString());
    ASSERT_TRUE(resume.updateSorrelSegmentData(0, 65536));
  }
  auto validator =
      ValidatorFactory().createFromPath(sandbox.writeFile("validation.xml", validationXml(server.content(), 65536)));
  ASSERT_TRUE(validator);
  FileDownloader downloader;
  downloader.setValidator(validator.get());
  ASSERT_TRUE(prepare(downloader));
  EXPECT_FALSE(std::filesystem::exists(resumePath));
  downloader.closeDownloader();
  downloader.setValidator(nullptr);
}

TEST_F(FileDownloaderTest, PauseResumeAndCancelMoveTheStateAndAFailedStartLeavesItReady) {
  server.setThrottle(64 * 1024);
  FileDownloader idle;
  const std::uint32_t created = idle.getCurrentState();
  EXPECT_FALSE(idle.cancel());  // not initialised
  EXPECT_EQ(idle.getCurrentState(), created);
  FileDownloader downloader;
  ASSERT_TRUE(prepare(downloader));
  ASSERT_TRUE(downloader.start());
  EXPECT_EQ(downloader.getCurrentState(), FileDownloader::DOWNLOADING);
  ASSERT_TRUE(downloader.pause());
  EXPECT_EQ(downloader.getCurrentState(), FileDownloader::PAUSED);
  ASSERT_TRUE(downloader.resume());
  EXPECT_EQ(downloader.getCurrentState(), FileDownloader::DOWNLOADING);
  ASSERT_TRUE(downloader.cancel());
  EXPECT_EQ(downloader.getCurrentState(), FileDownloader::CANCELLED);
  downloader.closeDownloader();

  // A file stands where the download's folder would be made.
  const std::string blocked = sandbox.writeFile("blocked", "");
  FileDownloader failing;
  ASSERT_TRUE(failing.initialize(server.url(), blocked, "file", ""));
  failing.setDownloadPreferences(preferences());
  ASSERT_TRUE(failing.performPreDownloadSteps());
  EXPECT_FALSE(failing.start());
  EXPECT_EQ(failing.getCurrentState(), FileDownloader::READY);
}

}  // namespace
}  // namespace packagetest
