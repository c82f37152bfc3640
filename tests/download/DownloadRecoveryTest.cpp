#include <filesystem>
#include <random>

#include "download/engine/FileDownloadManager.h"
#include "download/engine/RuskGlobalSessionsContainer.h"
#include "os/ChildProcess.h"
#include "standins/Sandbox.h"
#include "standins/files/FileServer.h"
#include "standins/http/HttpServer.h"
#include "standins/http/LoopbackProxy.h"
#include "tests/download/DownloadTest.h"

namespace {

using standins::FileServer;

class DownloadRecoveryTest : public DownloadTest {
protected:
  // Hides both request overloads of DownloadTest, so a test that passes a URL has to name the base
  // class. The 1 MiB segments match the size given to the child process, which lets a rerun line
  // up with the segments on disk.
  RuskInputStruct request(const FileServer& server) const {
    RuskInputStruct input = DownloadTest::request(server);
    input.prefs.segmentSize = 1 << 20;
    return input;
  }
  /// Runs the download in a process of its own and kills it once a few segments are asked.
  void downloadAndKillMidway(const FileServer& server) {
    auto child = os::ChildProcess::start(
        {standins::builtFile("download-engine"), {server.url(), folder, "file.bin", std::to_string(1 << 20), "2"}});
    ASSERT_TRUE(child);
    const bool someAsked = eventually([&] { return server.rangesAsked().size() >= 6; });
    child->kill();
    // The child is killed before this check, so a wait that fails leaves no download running
    // beside the rest of the tests.
    ASSERT_TRUE(someAsked);
    // Without a resume file the next run would have nothing to continue from, and the tests would
    // prove nothing about recovery.
    ASSERT_TRUE(std::filesystem::exists(folder + "/file.bin.sorreldownload.sorrel"));
  }
};

TEST_F(DownloadRecoveryTest, ARunAfterAKillAsksOnlyForTheMissingRanges) {
  FileServer server(randomBytes(16 << 20));
  server.setThrottle(2 << 20);
  downloadAndKillMidway(server);
  // Taken after the kill, so that entries from this index on belong to the rerun alone.
  const std::size_t before = server.rangesAsked().size();
  server.setThrottle(0);

  FileDownloadManager manager;
  ASSERT_TRUE(download(manager, request(server)));
  ASSERT_EQ(manager.state(), RuskDownloadStates::COMPLETED);
  EXPECT_TRUE(os::readFile(target) == server.content());
  // Sixteen 1 MiB segments in all; the rerun leaves out those that the first run finished.
  const auto ranges = server.rangesAsked();
  const std::vector<std::string> rerun(ranges.begin() + static_cast<std::ptrdiff_t>(before), ranges.end());
  std::size_t segmentsAsked = 0;
  for (const std::string& range : rerun) {
    // The probe for ranges asks for the last two bytes of the 16777216, which is no segment: the
    // last segment is 15728640-16777215.
    if (range != "16777214-16777215") ++segmentsAsked;
  }
  // Sixteen or more would mean that nothing of the first run was reused.
  EXPECT_LT(segmentsAsked, 16u);
  EXPECT_FALSE(std::filesystem::exists(folder + "/file.bin.sorreldownload.sorrel"));
}

TEST_F(DownloadRecoveryTest, ARunAfterAKillStartsFromZeroWhenTheETagChanged) {
  FileServer server(randomBytes(8 << 20));
  server.setThrottle(2 << 20);
  downloadAndKillMidway(server);
  server.setThrottle(0);
  // The new content has the same 8 MiB, so the size gives nothing away and only the ETag tells the
  // versions apart.
  server.replace(randomBytes(8 << 20, 12), "\"v2\"");
  const std::size_t before = server.rangesAsked().size();

  FileDownloadManager manager;
  ASSERT_TRUE(download(manager, request(server)));
  ASSERT_EQ(manager.state(), RuskDownloadStates::COMPLETED);
  EXPECT_TRUE(os::readFile(target) == server.content());
  const auto ranges = server.rangesAsked();
  EXPECT_GE(ranges.size() - before, 8u);  // every segment again, and the probe
}

TEST_F(DownloadRecoveryTest, AProxyThatAsksForCredentialsPausesUntilTheyAreGiven) {
  const std::string password = "pr0xy-s3cret";
  standins::LoopbackProxy proxy(sandbox.root(), "fetcher", password);
  sandbox.setSetting("httpProxy", proxy.url());
  FileServer server(randomBytes(1 << 20));
  RuskInputStruct input = request(server);
  input.prefs.singleStreamDownload = true;
  FileDownloadManager manager;
  ASSERT_EQ(manager.initFileDownloader(input), 0);
  ASSERT_EQ(manager.startDownload(), 0);
  const bool paused = eventually([&] { return manager.state() == RuskDownloadStates::PAUSED; });
  ErrorStruct error;
  manager.getLastError(error);
  ASSERT_TRUE(paused) << manager.state() << " " << error.errorType << " " << error.errorMessage;
  manager.getLastError(error);
  EXPECT_EQ(error.errorType, -8);
  EXPECT_EQ(error.extendedErrorCode, 407u);

  RuskPrefStruct preferences = input.prefs;
  // Starting from a copy of the first preferences keeps the single stream; only the credentials
  // change, and they have to be in place before the resume sends its request.
  preferences.proxyUserName = "fetcher";
  preferences.proxyPassword = password;
  ASSERT_EQ(manager.setPreference(preferences), 0);
  ASSERT_EQ(manager.resumeDownload(), 0);
  ASSERT_TRUE(eventually([&] { return ended(manager); }));
  ASSERT_EQ(manager.state(), RuskDownloadStates::COMPLETED);
  EXPECT_TRUE(os::readFile(target) == server.content());
  EXPECT_FALSE(log.contains(password));
  for (const auto& entry : std::filesystem::recursive_directory_iterator(sandbox.root())) {
    if (entry.is_regular_file() && entry.path().extension() == ".log") {
      EXPECT_EQ(os::readFile(entry.path()).value_or("").find(password), std::string::npos) << entry.path();
    }
  }
}

TEST_F(DownloadRecoveryTest, AProxyChangeReachesTheNextRequestOfARunningDownload) {
  const std::string password = "pr0xy-s3cret";
  standins::LoopbackProxy proxy(sandbox.root(), "fetcher", password);
  FileServer server(randomBytes(16 << 20));
  server.setThrottle(2 << 20);
  const RuskInputStruct input = request(server);
  FileDownloadManager manager;
  ASSERT_EQ(manager.initFileDownloader(input), 0);
  ASSERT_EQ(manager.startDownload(), 0);
  // Three ranges asked means the download runs with no proxy before the setting changes.
  ASSERT_TRUE(eventually([&] { return server.rangesAsked().size() >= 3; }));

  // The proxy asks for credentials that the download does not have: its next request is refused and it pauses.
  sandbox.setSetting("httpProxy", proxy.url());
  // An end also stops the wait, so a download that ignores the proxy fails the state check below
  // instead of running out the time.
  const bool paused = eventually([&] { return manager.state() == RuskDownloadStates::PAUSED || ended(manager); });
  ErrorStruct error;
  manager.getLastError(error);
  ASSERT_TRUE(paused);
  EXPECT_EQ(manager.state(), RuskDownloadStates::PAUSED);
  EXPECT_EQ(error.extendedErrorCode, 407u);

  RuskPrefStruct preferences = input.prefs;
  preferences.proxyUserName = "fetcher";
  preferences.proxyPassword = password;
  server.setThrottle(0);
  ASSERT_EQ(manager.setPreference(preferences), 0);
  ASSERT_EQ(manager.resumeDownload(), 0);
  ASSERT_TRUE(eventually([&] { return ended(manager); }));
  ASSERT_EQ(manager.state(), RuskDownloadStates::COMPLETED);
  EXPECT_TRUE(os::readFile(target) == server.content());
}

TEST_F(DownloadRecoveryTest, TheDownloadsOwnProxiesCarryItsRequests) {
  standins::LoopbackProxy proxy(sandbox.root(), "fetcher", "pr0xy-s3cret");
  FileServer server(randomBytes(1 << 20));
  RuskInputStruct input = request(server);
  input.prefs.singleStreamDownload = true;
  FileDownloadManager manager;
  ASSERT_EQ(manager.initFileDownloader(input), 0);
  // The settings name no proxy: only the download's proxy manager sends its requests through this one.
  os::HttpProxySettings proxies;
  proxies.http = proxy.url();
  // Set after init and before start, so that the first request already goes through the proxy. The
  // 407 then shows that it got there, and the server's empty request list that nothing went around
  // it.
  manager.downloadState().getSessionsContainer()->getProxyManager()->setGProxyDict(
      std::make_shared<const os::HttpProxySettings>(proxies));
  ASSERT_EQ(manager.startDownload(), 0);
  ASSERT_TRUE(eventually([&] { return manager.state() == RuskDownloadStates::PAUSED || ended(manager); }));
  EXPECT_EQ(manager.state(), RuskDownloadStates::PAUSED);
  ErrorStruct error;
  manager.getLastError(error);
  EXPECT_EQ(error.extendedErrorCode, 407u);
  EXPECT_TRUE(server.requests().empty());
  manager.cancelDownload();
}

// A stream that is asked again begins at byte 0, and an answer shorter than the one before leaves nothing of it.
TEST_F(DownloadRecoveryTest, AStreamAskedAgainLeavesNoTailOfTheAnswerBefore) {
  standins::HttpServer server;
  standins::HttpReply cut;
  cut.body = randomBytes(1 << 20, 31);
  cut.fault = standins::HttpReply::Fault::CutBody;
  standins::HttpReply whole;
  // 100000 bytes fill one 64 KiB chunk and 34464 bytes of the next, against sixteen chunks in the
  // cut answer. Bytes of that answer left beyond 100000 would make the final file too long.
  whole.body = randomBytes(100000, 32);
  server.script("GET", "/file", {cut, whole});
  // Slow enough that pieces of the first answer are written before it breaks off.
  server.setThrottle(4 << 20);
  RuskInputStruct input = DownloadTest::request(server.url() + "/file");
  input.prefs.singleStreamDownload = true;
  input.prefs.segmentSize = 64 << 10;
  FileDownloadManager manager;
  ASSERT_TRUE(download(manager, input));
  ASSERT_EQ(manager.state(), RuskDownloadStates::COMPLETED);
  EXPECT_TRUE(os::readFile(target) == whole.body);
}

TEST_F(DownloadRecoveryTest, AThrottledServerGetsMoreConnectionsThanTheFirstSix) {
  // 80 MiB in 256 KiB segments are 320 requests, enough work left for added connections while the
  // server is throttled.
  FileServer server(randomBytes(80 << 20));
  server.setThrottle(512 << 10);
  RuskInputStruct input = request(server);
  input.prefs.segmentSize = 256 << 10;
  FileDownloadManager manager;
  ASSERT_EQ(manager.initFileDownloader(input), 0);
  ASSERT_EQ(manager.startDownload(), 0);
  ASSERT_TRUE(eventually([&] { return server.peakConnections() > 6 || ended(manager); }));
  EXPECT_GT(server.peakConnections(), 6u);
  manager.cancelDownload();
}

}  // namespace
