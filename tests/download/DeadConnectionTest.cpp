#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "download/RuskLibrary.h"
#include "download/engine/FileDownloadManager.h"
#include "download/engine/ruskLogger.h"
#include "os/Clock.h"
#include "standins/files/FileServer.h"
#include "tests/download/DownloadTest.h"

namespace {

using standins::FileServer;

/// How often a line holding `text` stands in the engine's log before the first line holding `until`.
std::size_t linesBefore(const std::string& text, const std::string& until) {
  const std::string log = os::readFile(ruskLogger::logFolder() + "/VAV.log").value_or("");
  const std::size_t end = log.find(until);
  std::size_t count = 0;
  for (std::size_t at = log.find(text); at != std::string::npos && at < end; at = log.find(text, at + 1)) ++count;
  return count;
}

/// The errors the download reports to its client, with how many ranges the server had been asked by then.
class ErrorWatcher : public IRuskIntercept {
public:
  explicit ErrorWatcher(const FileServer& server) : m_server(server) {}
  int execute(InterceptType type, const void* data, unsigned int) override {
    if (type != DOWNLOAD_ERROR) return 0;
    type_ = static_cast<const ErrorStruct*>(data)->errorType;
    rangesByThen = m_server.rangesAsked().size();
    reported = true;
    return 0;
  }
  std::atomic<bool> reported = false;
  std::atomic<ErrorTypes> type_ = 0;
  std::atomic<std::size_t> rangesByThen = 0;

private:
  const FileServer& m_server;
};

class DeadConnectionTest : public DownloadTest {
protected:
  DeadConnectionTest() { ruskLogger::closeLogger(); }  // the log of an earlier test's root may still be open
  ~DeadConnectionTest() override { ruskLogger::closeLogger(); }

  /// Once the server has been asked for `ranges` ranges, runs the library's clock fast: a job counts as hung after
  /// 101 s without data, which the clock then reaches in well under a second. Not before: the size request and the
  /// range probe have time-outs of their own on that clock.
  void hurryOnceAsked(const FileServer& server, std::size_t ranges) {
    ASSERT_TRUE(eventually([&] { return server.rangesAsked().size() >= ranges; }));
    os::Clock::setSpeed(400);
  }
};

TEST_F(DeadConnectionTest, AJobWhoseServerWentSilentIsCancelledAndItsRangeFetchedAgain) {
  FileServer server(randomBytes(6 << 20));
  server.addFaults({FileServer::Fault::Hang});
  FileDownloadManager manager;
  RuskInputStruct input = request(server);
  input.adaptiveThreadCount = false;
  ASSERT_EQ(manager.initFileDownloader(input), 0);
  ASSERT_EQ(manager.startDownload(), 0);
  hurryOnceAsked(server, 2);  // the probe and the range that hangs
  ASSERT_TRUE(eventually([&] { return ended(manager); }));
  ASSERT_EQ(manager.state(), RuskDownloadStates::COMPLETED);
  EXPECT_TRUE(os::readFile(target) == server.content());
  const auto ranges = server.rangesAsked();
  const std::string hung = ranges.at(1);  // the first range after the probe
  EXPECT_EQ(std::count(ranges.begin(), ranges.end(), hung), 2) << "asked again once its job was cancelled";
}

TEST_F(DeadConnectionTest, MoreThanAHundredHungJobsInARowPauseTheDownloadWithTheDeadConnectionError) {
  RuskLibraryStruct* library = nullptr;  // opens the engine's log
  ASSERT_EQ(createRuskLibRef(library), 0);
  FileServer server(randomBytes(24 << 20));
  server.addFaults(std::vector<FileServer::Fault>(400, FileServer::Fault::Hang));
  FileDownloadManager manager;
  ErrorWatcher errors(server);
  manager.registerIntercept(IRuskIntercept::DOWNLOAD_ERROR, &errors);
  RuskInputStruct input = request(server);
  input.adaptiveThreadCount = false;
  input.prefs.maxThreads = 12;
  ASSERT_EQ(manager.initFileDownloader(input), 0);
  ASSERT_EQ(manager.startDownload(), 0);
  hurryOnceAsked(server, 1 + 12);  // the probe and a range for each worker
  ASSERT_TRUE(eventually([&] { return errors.reported.load(); }));
  EXPECT_EQ(errors.type_, -45);
  EXPECT_GT(errors.rangesByThen.load(), 1U + 12U) << "the hung jobs were asked again";
  EXPECT_GT(linesBefore("The thread seems to be hanged", "dead connections count reached maximum limit of 100"), 100U)
      << "a hundred in a row are still borne";
  ASSERT_TRUE(eventually([&] { return manager.state() == RuskDownloadStates::PAUSED; }));
  ErrorStruct last;
  manager.getLastError(last);
  EXPECT_EQ(last.errorType, -45);
  EXPECT_EQ(manager.cancelDownload(), 0);
  EXPECT_EQ(closeRuskLibRef(library), 0);
}

}  // namespace
