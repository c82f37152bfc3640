#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "download/engine/FileDownloadManager.h"
#include "download/packages/AssetDownloadHandle.h"
#include "os/Clock.h"
#include "standins/files/FileServer.h"
#include "standins/http/HttpServer.h"
#include "tests/download/DownloadTest.h"
#include "tests/support/FileSizeLimit.h"

namespace {

using standins::FileServer;

/// Counts the errors that the download reports to its client.
class ErrorCounter : public IRuskIntercept {
public:
  int execute(InterceptType type, const void*, unsigned int) override {
    if (type == DOWNLOAD_ERROR) ++count;
    return 0;
  }
  std::atomic<int> count = 0;
};

/// Whether `call` returned within `margin`, a bound that only a hang reaches. It runs on a thread of its own; when
/// it has not returned, `release` frees what it waits for, and it is waited for in any case.
bool returnsWithin(
    std::chrono::seconds margin, const std::function<void()>& call, const std::function<void()>& release = [] {}) {
  auto done = std::async(std::launch::async, call);
  const bool inTime = done.wait_for(margin) == std::future_status::ready;
  if (!inTime) release();
  done.get();
  return inTime;
}

constexpr auto kMargin = 5s;

/// A package of one plain file at `url`, downloaded into `folder` without a signature check.
norvu::PackageDownloadManager::PDMInputStruct plainAsset(const std::string& url, const std::string& folder) {
  norvu::PackageDownloadManager::PDMInputStruct input;
  input.assetInfo.initiatorURL = url;
  input.assetInfo.operationLocation = folder;
  input.assetInfo.fileName = "file.bin";
  input.assetInfo.validateSignature = false;
  return input;
}

using DownloadStopTest = DownloadTest;

TEST_F(DownloadStopTest, ACancelAgainstAServerThatWentSilentAfterItsHeadersEndsEveryWorkerAtOnce) {
  FileServer server(randomBytes(24 << 20));
  server.addFaults(std::vector<FileServer::Fault>(48, FileServer::Fault::Hang));
  RuskInputStruct input = request(server);
  input.adaptiveThreadCount = false;
  input.prefs.maxThreads = 12;
  FileDownloadManager manager;
  ASSERT_EQ(manager.initFileDownloader(input), 0);
  ASSERT_EQ(manager.startDownload(), 0);
  // The probe, then one range for each of the twelve workers.
  ASSERT_TRUE(eventually([&] { return server.rangesAsked().size() >= 13; }));
  EXPECT_TRUE(returnsWithin(kMargin, [&] { EXPECT_EQ(manager.cancelDownload(), 0); }));
  EXPECT_EQ(manager.state(), RuskDownloadStates::STOPPED);
  EXPECT_EQ(filesLeft(), std::vector<std::string>{});
}

TEST_F(DownloadStopTest, AClosedPackageWorkflowEndsItsDownloadFromASilentServerAtOnce) {
  FileServer server(randomBytes(24 << 20));
  server.addFaults(std::vector<FileServer::Fault>(48, FileServer::Fault::Hang));
  const auto input = plainAsset(server.url(), folder);
  norvu::PackageDownloadManager::AssetDownloadHandle workflow;
  ASSERT_EQ(workflow.initialize(input), 0);
  ASSERT_EQ(workflow.startWorkflow(), 0);
  // The probe, then a range for each of the six downloader threads that start.
  ASSERT_TRUE(eventually([&] { return server.rangesAsked().size() >= 7; }));
  EXPECT_TRUE(returnsWithin(kMargin, [&] { EXPECT_EQ(workflow.closeWorkflow(), 0); }));
}

/// A server that takes every connection and answers nothing to the size request, or, when `headed`, answers the
/// size request and nothing to the probe for ranges that follows it.
void answerNothingFrom(standins::HttpServer& server, bool headed) {
  auto probes = std::make_shared<std::atomic<int>>(0);
  server.route("GET", "/file", [headed, probes](const standins::HttpServerRequest& asked) {
    standins::HttpReply reply;
    // Once the first probe went unanswered, the probes that follow are answered.
    if (headed && asked.method == "HEAD") {
      reply.body = std::string(4 << 20, 'h');
    } else if (headed && ++*probes > 1) {
      reply.status = 206;
      reply.headers.emplace_back("Content-Range", "bytes 4194302-4194303/4194304");
      reply.body = "hh";
    } else {
      reply.fault = standins::HttpReply::Fault::Silent;
    }
    return reply;
  });
}

TEST_F(DownloadStopTest, ACancelOrCloseEndsASizeRequestOrRangeProbeThatIsNeverAnswered) {
  for (const bool headed : {false, true}) {
    for (const bool close : {false, true}) {
      SCOPED_TRACE(testing::Message() << (headed ? "probe, " : "size request, ") << (close ? "close" : "cancel"));
      standins::HttpServer server;
      answerNothingFrom(server, headed);
      const RuskInputStruct input = request(server.url() + "/file");
      FileDownloadManager manager;
      ASSERT_EQ(manager.initFileDownloader(input), 0);
      auto started = std::async(std::launch::async, [&] { return manager.startDownload(); });
      ASSERT_TRUE(eventually([&] { return server.requestCount() == (headed ? 2u : 1u); }));
      EXPECT_TRUE(
          returnsWithin(kMargin, [&] { EXPECT_EQ(close ? manager.closeDownloader() : manager.cancelDownload(), 0); }));
      EXPECT_NE(started.get(), 0);
      EXPECT_EQ(manager.state(), RuskDownloadStates::STOPPED);
      EXPECT_EQ(filesLeft(), std::vector<std::string>{});
      EXPECT_EQ(server.requestCount(), headed ? 2u : 1u);  // nothing was asked after the stop
      if (!close) {
        EXPECT_EQ(manager.cancelDownload(), 10);
        // What the stopped questions did not learn is asked again.
        if (headed) {
          std::uint64_t size = 0;
          bool ranges = false;
          EXPECT_EQ(manager.getFileSize(size, ranges), 0);
          EXPECT_EQ(size, 4u << 20);
          EXPECT_TRUE(ranges);
          EXPECT_EQ(server.requestCount(), 4u);
        }
      }
    }
  }
}

// The workflow holds its own lock for the whole of a state, and so across the engine's wait on the server.
TEST_F(DownloadStopTest, AClosedPackageWorkflowEndsASizeRequestOrRangeProbeThatIsNeverAnswered) {
  for (const bool headed : {false, true}) {
    SCOPED_TRACE(headed ? "probe" : "size request");
    standins::HttpServer server;
    answerNothingFrom(server, headed);
    auto input = plainAsset(server.url() + "/file", folder);
    norvu::PackageDownloadManager::AssetDownloadHandle workflow;
    ASSERT_EQ(workflow.initialize(input), 0);
    ASSERT_EQ(workflow.startWorkflow(), 0);
    ASSERT_TRUE(eventually([&] { return server.requestCount() == (headed ? 2u : 1u); }));
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_TRUE(returnsWithin(kMargin, [&] { EXPECT_EQ(workflow.closeWorkflow(), 0); }));
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 2s);
    norvu::PackageDownloadManager::PDMProgressStruct progress;
    ASSERT_EQ(workflow.getCurrentProgress(progress), 0);
    EXPECT_EQ(progress.state, norvu::PackageDownloadManager::PDM_IDLE);
    // The question that the close ended is no error of the workflow's.
    norvu::PackageDownloadManager::PDMErrorStruct error;
    ASSERT_EQ(workflow.getCurrentError(error), 0);
    EXPECT_EQ(error.errorType, norvu::PackageDownloadManager::PDMErrors::NO_ERROR) << error.errorMessage;
    EXPECT_EQ(server.requestCount(), headed ? 2u : 1u);  // nothing was asked after the close

    // The next run's own errors are reported.
    input.assetInfo.initiatorURL = server.url() + "/missing";
    ASSERT_EQ(workflow.initialize(input), 0);
    ASSERT_EQ(workflow.startWorkflow(), 0);
    EXPECT_TRUE(eventually([&] {
      workflow.getCurrentProgress(progress);
      return (progress.state & (norvu::PackageDownloadManager::PDM_ERROR_RESUMABLE |
                                norvu::PackageDownloadManager::PDM_ERROR_FATAL)) != 0;
    }));
  }
}

// Each unanswered size request waits for its time-out; the attempts together stop at the limit of all of them.
TEST_F(DownloadStopTest, UnansweredSizeRequestsGiveUpAtTheirTimeLimit) {
  os::Clock::setSpeed(100);
  standins::HttpServer server;
  answerNothingFrom(server, false);
  const RuskInputStruct input = request(server.url() + "/file");
  FileDownloadManager manager;
  ASSERT_EQ(manager.initFileDownloader(input), 0);
  const os::Clock::TimePoint before = os::Clock::now();
  EXPECT_EQ(manager.startDownload(), -1);
  const auto spent = os::Clock::now() - before;
  EXPECT_GE(spent, 120s);
  EXPECT_LT(spent, 126s);
  // Two attempts of 60 s each, then a third with what is left of the limit, well under a second: the clock runs a
  // hundred times fast, so that one may give up before the server has read it.
  EXPECT_GE(server.requestCount(), 2u);
  EXPECT_LE(server.requestCount(), 3u);
}

// A single stream that is paused goes back to its start when it is resumed, and first waits for what it had handed
// to the serializer. With a full disk those pieces are never written.
TEST_F(DownloadStopTest, AResumedStreamWhoseWritesStillFailHoldsUpNoStop) {
  const std::vector<std::pair<const char*, std::function<void(std::unique_ptr<FileDownloadManager>&)>>> stops = {
      {"cancel", [](auto& manager) { EXPECT_EQ(manager->cancelDownload(), 0); }},
      {"close", [](auto& manager) { EXPECT_EQ(manager->closeDownloader(), 0); }},
      {"destroy", [](auto& manager) { manager.reset(); }},
  };
  for (const auto& [name, stop] : stops) {
    SCOPED_TRACE(name);
    std::filesystem::remove_all(folder);
    FileServer server(randomBytes(8 << 20));
    server.setThrottle(1 << 20);
    RuskInputStruct input = request(server);
    input.prefs.singleStreamDownload = true;
    input.prefs.segmentSize = 256 << 10;
    auto manager = std::make_unique<FileDownloadManager>();
    ErrorCounter errors;
    manager->registerIntercept(IRuskIntercept::DOWNLOAD_ERROR, &errors);
    FileSizeLimit disk(1 << 20);
    ASSERT_EQ(manager->initFileDownloader(input), 0);
    ASSERT_EQ(manager->startDownload(), 0);

    // The serializer's failed write pauses the download and reports the full disk.
    ASSERT_TRUE(eventually([&] { return errors.count == 1; }));
    EXPECT_EQ(manager->state(), RuskDownloadStates::PAUSED);
    ErrorStruct error;
    manager->getLastError(error);
    EXPECT_EQ(error.errorType, -70);

    // Resumed, the stream waits for its unwritten pieces, and the serializer fails again.
    ASSERT_EQ(manager->resumeDownload(), 0);
    EXPECT_TRUE(eventually([&] { return errors.count == 2; }));
    EXPECT_TRUE(returnsWithin(
        kMargin, [&] { stop(manager); }, [&] { disk.lift(); }));
  }
}

}  // namespace
