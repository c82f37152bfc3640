#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>

#include "download/RuskLibrary.h"
#include "download/engine/ruskLogger.h"
#include "os/FileContents.h"
#include "tests/support/RootTest.h"

namespace {

class RuskLibraryTest : public RootTest {
protected:
  // The log of an earlier test's root may still be open.
  RuskLibraryTest() { ruskLogger::closeLogger(); }
  ~RuskLibraryTest() override { ruskLogger::closeLogger(); }

  std::string logText() { return os::readFile(ruskLogger::logFolder() + "/VAV.log").value_or(""); }
};

TEST_F(RuskLibraryTest, AReferenceOpensTheEngineLogAndClosingItEndsIt) {
  RuskLibraryStruct* ref = nullptr;
  ASSERT_EQ(createRuskLibRef(ref), 0);
  ASSERT_NE(ref, nullptr);
  EXPECT_TRUE(ruskLogger::isOpen());
  RuskLibraryStruct* const first = ref;
  EXPECT_EQ(createRuskLibRef(ref), 30);
  EXPECT_EQ(ref, first);
  EXPECT_NE(logText().find("Harl Version is 4.0.0.159"), std::string::npos);
  EXPECT_NE(logText().find("lib ref already initialized"), std::string::npos);

  RuskFileDownloadHandle* handle = nullptr;
  ASSERT_EQ(createFileDownloader(ref, handle), 0);
  RuskFileDownloadHandle* const made = handle;
  EXPECT_EQ(createFileDownloader(ref, handle), 30);
  EXPECT_EQ(handle, made);
  RuskProgressStruct progress{42, 9};
  EXPECT_EQ(handle->getDownloadProgress(progress), 10);  // not initialised: left alone
  EXPECT_EQ(progress.bytesDownloaded, 42u);
  EXPECT_EQ(handle->startDownload(), -4);
  EXPECT_EQ(closeFileDownloader(handle), 0);
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(closeFileDownloader(handle), -3);
  RuskLibraryStruct* none = nullptr;
  EXPECT_EQ(createFileDownloader(none, handle), -3);

  EXPECT_EQ(closeRuskLibRef(ref), 0);
  EXPECT_EQ(ref, nullptr);
  EXPECT_FALSE(ruskLogger::isOpen());
  EXPECT_EQ(closeRuskLibRef(ref), -3);  // still ends the log
  EXPECT_NE(logText().find("*******************End****************"), std::string::npos);
  std::string version;
  getHarlVersionString(version);
  EXPECT_EQ(version, "4.0.0.159");
}

TEST_F(RuskLibraryTest, TheLogFoldersGoToTheUserAtTheScreenButALinkInTheirPlaceIsNotFollowed) {
  sandbox.setSetting("consoleUser", getpwuid(geteuid())->pw_name);
  const std::string logs = ruskLogger::logFolder();
  const std::string elsewhere = sandbox.path("elsewhere");
  std::filesystem::create_directories(elsewhere);
  std::filesystem::create_directories(std::filesystem::path(logs).parent_path());
  ::chmod(elsewhere.c_str(), 0700);
  ::chmod(std::filesystem::path(logs).parent_path().c_str(), 0700);
  std::filesystem::create_directory_symlink(elsewhere, logs);

  ruskLog()->info("a line");
  struct stat info {};
  ASSERT_EQ(::stat(elsewhere.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);  // what the link points to keeps its mode
  ASSERT_EQ(::stat(std::filesystem::path(logs).parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0755u);  // a real folder is handed over
}

TEST_F(RuskLibraryTest, AHandleRefusesWhatItsStateForbidsAndSaysWhy) {
  RuskLibraryStruct* ref = nullptr;
  ASSERT_EQ(createRuskLibRef(ref), 0);
  RuskFileDownloadHandle* handle = nullptr;
  ASSERT_EQ(createFileDownloader(ref, handle), 0);
  const auto lastError = [&] {
    ErrorStruct error;
    handle->getLastError(error);
    return std::pair{error.errorType, error.errorMessage};
  };
  const std::pair notInitialised{-10, std::string("download yet not initialized")};

  std::uint64_t size = 0;
  bool ranges = false;
  std::string etag;
  EXPECT_EQ(handle->getFileSize(size, ranges), -4);
  EXPECT_EQ(handle->cancelDownload(), -4);
  EXPECT_EQ(handle->pauseDownload(), -4);
  EXPECT_EQ(handle->resumeDownload(), -4);
  EXPECT_EQ(handle->hibernateDownload(), -4);
  EXPECT_EQ(handle->getDownloadUniqueIdentifier(etag), -5);
  EXPECT_EQ(handle->saveDownloadedFileWithName("x"), -5);
  EXPECT_EQ(handle->setCookieFromURL("http://127.0.0.1:1/"), -4);
  EXPECT_EQ(lastError(), notInitialised);
  EXPECT_EQ(handle->registerIntercept(IRuskIntercept::DOWNLOAD_PROGRESS, nullptr), 0);
  EXPECT_EQ(lastError(), (std::pair{-10, std::string("target object is null")}));

  RuskInputStruct request;
  request.serverFullPath = "http://127.0.0.1:1/folder/";
  request.targetFolderPath = sandbox.path("downloads");
  EXPECT_EQ(handle->initFileDownloader(request), -1);  // no name given, and none in the URL
  EXPECT_EQ(lastError(),
            (std::pair{-10, std::string("Input parameter structure contains invalid values as preference")}));

  request.targetFileName = "file.bin";
  ASSERT_EQ(handle->initFileDownloader(request), 0);
  EXPECT_EQ(handle->initFileDownloader(request), 30);
  EXPECT_EQ(handle->cancelDownload(), 10);  // stopped already
  EXPECT_EQ(handle->hibernateDownload(), 0);
  EXPECT_EQ(handle->setCookieFromURL(""), -3);
  EXPECT_EQ(lastError().second, "cookie target url is empty. So, cannot set cookie from this url");
  EXPECT_EQ(handle->setPreference(request.prefs), 0);
  EXPECT_EQ(handle->closeDownloader(), 0);
  EXPECT_EQ(handle->startDownload(), -4);  // closing left it not initialised
  EXPECT_EQ(lastError(), notInitialised);
  EXPECT_EQ(handle->initFileDownloader(request), 0);  // and it can be initialised again

  EXPECT_EQ(closeFileDownloader(handle), 0);
  EXPECT_EQ(closeRuskLibRef(ref), 0);
}

TEST_F(RuskLibraryTest, ClosingTheLogLeavesItsWritersAWorkingLogger) {
  // One client's threads write while another client closes and reopens the log.
  std::atomic<bool> stop = false;
  std::vector<std::thread> writers;
  for (int i = 0; i < 4; ++i)
    writers.emplace_back([&, i] {
      while (!stop) ruskLog()->info("line from writer %d", i);
    });
  for (int i = 0; i < 200; ++i) {
    RuskLibraryStruct* ref = nullptr;
    createRuskLibRef(ref);
    closeRuskLibRef(ref);
  }
  stop = true;
  for (auto& writer : writers) writer.join();
  const auto before = ruskLogger::getCurrentLogger();
  ruskLogger::closeLogger();
  const auto after = ruskLogger::getCurrentLogger();  // logging again opens a new one
  EXPECT_NE(before, after);
  after->info("after the reopening");
  EXPECT_NE(logText().find("after the reopening"), std::string::npos);
  EXPECT_NE(logText().find("line from writer 3"), std::string::npos);
}

}  // namespace
