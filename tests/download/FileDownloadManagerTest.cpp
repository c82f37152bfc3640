#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include "download/engine/FileDownloadManager.h"
#include "os/Clock.h"
#include "standins/files/FileServer.h"
#include "standins/http/HttpServer.h"
#include "tests/download/DownloadTest.h"

namespace {

/// Records the states of the progress reports, and rejects the segments it is told to, once each.
class Watcher : public IRuskIntercept {
public:
  // The type decides what `data` points to: a progress struct for progress reports, a segment
  // record for the two segment reports. A return of 1 refuses the segment and 0 accepts it. The
  // lock covers the whole call, because reports can come from the engine's threads while the test
  // reads `states` through seen().
  int execute(InterceptType type, const void* data, unsigned int) override {
    const std::lock_guard lock(mutex);
    if (type == DOWNLOAD_PROGRESS) states.push_back(static_cast<const RuskProgressStruct*>(data)->downloadState);
    if (type == SEGMENT_DOWNLOADED || type == SEGMENT_WRITTEN) {
      const auto* segment = static_cast<const RuskSegmentRecord*>(data);
      // erase() returns how many entries it removed, so an index in `reject` is refused once and
      // then accepted: with {1}, segment 1 gets 1 on its first report and 0 on its second. An
      // empty `rejectAlways` equals no index, not even 0.
      if (reject.erase(segment->index) > 0 || rejectAlways == segment->index) return 1;
    }
    return 0;
  }
  // Gives a copy made under the lock, so the caller can go through it while further reports
  // arrive.
  std::vector<RuskDownloadState> seen() {
    const std::lock_guard lock(mutex);
    return states;
  }

  std::mutex mutex;
  std::vector<RuskDownloadState> states;
  std::set<std::uint64_t> reject;
  std::optional<std::uint64_t> rejectAlways;
};

using standins::FileServer;

class FileDownloadManagerTest : public DownloadTest {
protected:
  /// The download completed with exactly `content`, or, when it may not, failed and left no file.
  void expectCompletedWithOrFailed(const FileDownloadManager& manager, bool completes, const std::string& content) {
    if (completes) {
      ASSERT_EQ(manager.state(), RuskDownloadStates::COMPLETED);
      EXPECT_TRUE(os::readFile(target) == content);
    } else {
      EXPECT_EQ(manager.state(), RuskDownloadStates::FAILED);
      EXPECT_FALSE(std::filesystem::exists(target));
    }
  }
  /// Waits until the download ended or stopped on an error that it reports, and gives that error.
  ErrorStruct endedOrStoppedOnAnError(FileDownloadManager& manager) {
    // ended() does not count PAUSED, yet an error may leave the download paused, so both are
    // waited for. After a completion the returned error says nothing that the callers check.
    EXPECT_TRUE(eventually([&] { return ended(manager) || manager.state() == RuskDownloadStates::PAUSED; }));
    ErrorStruct error;
    manager.getLastError(error);
    return error;
  }
};

TEST_F(FileDownloadManagerTest, ALargeFileArrivesOverParallelRangesExactlyAndLeavesNothingElse) {
  FileServer server(randomBytes(20 << 20));
  // Bodies wait until two connections are open, so the peak checked below does not depend on how
  // fast the machine is.
  server.holdBodiesUntilOpen(2);
  FileDownloadManager manager;
  Watcher watcher;
  manager.registerIntercept(IRuskIntercept::DOWNLOAD_PROGRESS, &watcher);
  ASSERT_TRUE(download(manager, request(server)));
  ASSERT_EQ(manager.state(), RuskDownloadStates::COMPLETED);
  EXPECT_TRUE(os::readFile(target) == server.content());
  EXPECT_EQ(filesLeft(), std::vector<std::string>{"file.bin"});
  const auto ranges = server.rangesAsked();
  // A set, since a range that was asked twice must not make up for one that was never asked.
  const std::set<std::string> distinct(ranges.begin(), ranges.end());
  EXPECT_GE(distinct.size(), 10u);  // ten 2 MiB segments and the probe
  EXPECT_GE(server.peakConnections(), 2u);
  EXPECT_EQ(manager.getBytesDownloaded(), 20u << 20);
  // The engine's own stop on the way to the end is no state of the download's.
  const auto states = watcher.seen();
  ASSERT_FALSE(states.empty());
  EXPECT_EQ(states.back(), RuskDownloadStates::COMPLETED);
  EXPECT_EQ(std::count(states.begin(), states.end(), RuskDownloadStates::STOPPED), 0);
}

TEST_F(FileDownloadManagerTest, ARejectedSegmentIsFetchedAgainFromItsStart) {
  for (const bool fast : {true, false}) {
    SCOPED_TRACE(fast);
    std::filesystem::remove_all(folder);
    FileServer server(randomBytes(5 << 20, fast ? 3 : 4));
    FileDownloadManager manager;
    Watcher watcher;
    watcher.reject = {1};
    manager.registerIntercept(IRuskIntercept::SEGMENT_DOWNLOADED, &watcher);
    RuskInputStruct input = request(server);
    input.prefs.fastReadMode = fast;
    ASSERT_TRUE(download(manager, input));
    ASSERT_EQ(manager.state(), RuskDownloadStates::COMPLETED);
    EXPECT_TRUE(os::readFile(target) == server.content());
    const auto ranges = server.rangesAsked();
    // Segment 1 of 2 MiB segments runs from 2097152 to 2 * 2097152 - 1 = 4194303. It is asked once
    // for the refused answer and once more after it.
    EXPECT_EQ(std::count(ranges.begin(), ranges.end(), "2097152-4194303"), 2);
  }
}

// Rejections are counted by the monitor twice a second; the segment is not fetched again before its count is known.
TEST_F(FileDownloadManagerTest, ASegmentRejectedEveryTimeIsFetchedElevenTimesAndFailsTheDownload) {
  // Rejections counted at half-second steps would take around five seconds for each type; at ten
  // times the speed they take about half a second.
  os::Clock::setSpeed(10);
  for (const auto type : {IRuskIntercept::SEGMENT_DOWNLOADED, IRuskIntercept::SEGMENT_WRITTEN}) {
    SCOPED_TRACE(type);
    std::filesystem::remove_all(folder);
    FileServer server(randomBytes(5 << 20, 5));
    FileDownloadManager manager;
    Watcher watcher;
    watcher.rejectAlways = 1;
    manager.registerIntercept(type, &watcher);
    ASSERT_TRUE(download(manager, request(server)));
    ASSERT_EQ(manager.state(), RuskDownloadStates::FAILED);
    ErrorStruct error;
    manager.getLastError(error);
    EXPECT_EQ(error.errorType, -60);
    const auto ranges = server.rangesAsked();
    // The first fetch and ten more; a twelfth would mean that a fetch began before the last
    // rejection was counted.
    EXPECT_EQ(std::count(ranges.begin(), ranges.end(), "2097152-4194303"), 11);
    EXPECT_FALSE(std::filesystem::exists(target));
  }
}

TEST_F(FileDownloadManagerTest, ACancelWhileRunningEndsEveryThreadAndLeavesNoFile) {
  FileServer server(randomBytes(16 << 20));
  server.setThrottle(1 << 20);
  FileDownloadManager manager;
  ASSERT_EQ(manager.initFileDownloader(request(server)), 0);
  ASSERT_EQ(manager.startDownload(), 0);
  // Four ranges asked means that workers are busy when the cancel comes; the throttle keeps the 16
  // MiB from being done by then.
  ASSERT_TRUE(eventually([&] { return server.rangesAsked().size() >= 4; }));
  EXPECT_EQ(manager.cancelDownload(), 0);
  // Checked without waiting, so the cancel has to reach STOPPED and remove its files before it
  // returns.
  EXPECT_EQ(manager.state(), RuskDownloadStates::STOPPED);
  EXPECT_EQ(filesLeft(), std::vector<std::string>{});
  EXPECT_EQ(manager.cancelDownload(), 10);
}

TEST_F(FileDownloadManagerTest, AFullDiskGivesAnErrorAndNoFile) {
  FileServer server(randomBytes(6 << 20));
  // A write beyond RLIMIT_FSIZE raises SIGXFSZ, which by default ends the process. Ignored, it
  // lets the write fail with EFBIG, which the engine then sees as an ordinary write error.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit before{};
  ::getrlimit(RLIMIT_FSIZE, &before);
  rlimit small = before;
  // Only the soft limit is lowered, to 3 MiB for a 6 MiB file, because an unprivileged process can
  // raise it again up to the hard limit. It holds for the whole process, and so is put back before
  // the checks.
  small.rlim_cur = 3 << 20;
  ::setrlimit(RLIMIT_FSIZE, &small);
  FileDownloadManager manager;
  bool started = manager.initFileDownloader(request(server)) == 0 && manager.startDownload() == 0;
  // The start may itself fail for want of room; there is then nothing to wait for, and the checks
  // below hold all the same.
  if (started) {
    EXPECT_TRUE(eventually([&] {
      return manager.state() == RuskDownloadStates::PAUSED || manager.state() == RuskDownloadStates::FAILED;
    }));
  }
  ::setrlimit(RLIMIT_FSIZE, &before);
  ErrorStruct error;
  manager.getLastError(error);
  EXPECT_NE(error.errorType, 0);
  EXPECT_FALSE(std::filesystem::exists(target));
  manager.closeDownloader();
}

TEST_F(FileDownloadManagerTest, AServerWithoutRangesGetsOnePlainGetAfterTheProbe) {
  FileServer server(randomBytes(3 << 20));
  server.setRangesSupported(false);
  FileDownloadManager manager;
  ASSERT_TRUE(download(manager, request(server)));
  ASSERT_EQ(manager.state(), RuskDownloadStates::COMPLETED);
  EXPECT_TRUE(os::readFile(target) == server.content());
  std::vector<std::string> plainGets;
  for (const auto& seen : server.requests()) {
    // The probe is a GET too but carries a Range header, and the size request is a HEAD, so
    // neither is counted.
    if (seen.method == "GET" && seen.range.empty()) plainGets.push_back(seen.path);
  }
  EXPECT_EQ(plainGets.size(), 1u);
}

// A probe for ranges that breaks off is asked again, each time as a request of its own.
TEST_F(FileDownloadManagerTest, ARangeProbeThatBreaksOffIsAskedAgain) {
  standins::HttpServer server;
  auto probes = std::make_shared<std::atomic<int>>(0);
  server.route("GET", "/file", [probes](const standins::HttpServerRequest& asked) {
    standins::HttpReply reply;
    // The route for GET is asked for HEAD as well; the 4 MiB body gives the size request its
    // length of 4194304.
    if (asked.method == "HEAD") {
      reply.body = std::string(4 << 20, 'h');
      return reply;
    }
    reply.status = 206;
    reply.headers.emplace_back("Content-Range", "bytes 4194302-4194303/4194304");
    reply.body = "hh";
    // The first answer sends its head and drops the connection before its body.
    if (++*probes == 1) {
      reply.body = "h";
      reply.fault = standins::HttpReply::Fault::CutBody;
    }
    return reply;
  });
  FileDownloadManager manager;
  ASSERT_EQ(manager.initFileDownloader(request(server.url() + "/file")), 0);
  std::uint64_t size = 0;
  bool ranges = false;
  ASSERT_EQ(manager.getFileSize(size, ranges), 0);
  EXPECT_EQ(size, 4u << 20);
  EXPECT_TRUE(ranges);
  EXPECT_EQ(probes->load(), 2);
}

TEST_F(FileDownloadManagerTest, BrokenSegmentAnswersStillGiveTheExactFile) {
  for (const auto fault : {FileServer::Fault::Drop, FileServer::Fault::Short, FileServer::Fault::Busy,
                           FileServer::Fault::WholeFile, FileServer::Fault::Elsewhere}) {
    SCOPED_TRACE(static_cast<int>(fault));
    std::filesystem::remove_all(folder);
    FileServer server(randomBytes(5 << 20, static_cast<unsigned>(fault)));
    server.addFaults({fault, fault});
    FileDownloadManager manager;
    ASSERT_TRUE(download(manager, request(server)));
    ASSERT_EQ(manager.state(), RuskDownloadStates::COMPLETED);
    EXPECT_TRUE(os::readFile(target) == server.content());
    // The probe, three segments, and the two answers that had to be asked again.
    EXPECT_GE(server.rangesAsked().size(), 6u);
  }
}

TEST_F(FileDownloadManagerTest, AFileReplacedMidwayEndsAsChangedAndLeavesNoFile) {
  FileServer server(randomBytes(6 << 20));
  server.addFaults({FileServer::Fault::Replace});
  FileDownloadManager manager;
  RuskInputStruct input = request(server);
  // With a single worker the three 2 MiB segments are asked one after another, so the replacement
  // falls between them. Several workers could have asked for all three before it.
  input.prefs.maxThreads = 1;
  input.adaptiveThreadCount = false;
  ASSERT_TRUE(download(manager, input));
  EXPECT_EQ(manager.state(), RuskDownloadStates::FAILED);
  ErrorStruct error;
  manager.getLastError(error);
  EXPECT_EQ(error.errorType, -55);
  EXPECT_FALSE(std::filesystem::exists(target));
}

/// Serves `content` at "/file" with the headers given, answering ranges itself; with a mirror, every range from
/// `movedFrom` on is redirected there.
void serveRanges(standins::HttpServer& server, const std::string& content,
                 const std::vector<std::pair<std::string, std::string>>& headers, std::uint64_t movedFrom = UINT64_MAX,
                 const std::string& mirror = "") {
  // Captured by value, as the handler outlives this call and the caller's temporaries.
  server.route("GET", "/file", [=](const standins::HttpServerRequest& asked) {
    standins::HttpReply reply;
    reply.headers = headers;
    reply.headers.emplace_back("Accept-Ranges", "bytes");
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    // Both ends have to be there: a request with no Range, such as the size request, or an open
    // range gets the whole content.
    if (std::sscanf(asked.header("Range").c_str(), "bytes=%" SCNu64 "-%" SCNu64, &from, &to) != 2) {
      reply.body = content;
      return reply;
    }
    // The first byte decides: with `movedFrom` at 2097152, 0-2097151 is answered here and
    // 2097152-4194303 is sent to the mirror. The default of UINT64_MAX is beyond the content, so
    // nothing is redirected.
    if (from >= movedFrom) {
      reply.status = 302;
      // Replaces the headers collected so far, so the redirect itself names no version and only
      // the mirror's answer can.
      reply.headers = {{"Location", mirror}};
      return reply;
    }
    reply.status = 206;
    reply.headers.emplace_back("Content-Range", "bytes " + std::to_string(from) + "-" + std::to_string(to) + "/" +
                                                    std::to_string(content.size()));
    reply.body = content.substr(from, to - from + 1);
    return reply;
  });
}

// Once the size request named the file's version, every segment must show that version, by the weak comparison.
TEST_F(FileDownloadManagerTest, SegmentsThatCannotShowTheFilesVersionEndAsChanged) {
  using Headers = std::vector<std::pair<std::string, std::string>>;
  const std::string v1 = randomBytes(5 << 20, 41);
  // As long as v1, so that a mirror serving it differs in bytes but not in size.
  const std::string v2 = randomBytes(5 << 20, 42);
  const Headers tagged = {{"ETag", "\"v1\""}};
  const Headers dated = {{"Last-Modified", "Tue, 01 Dec 2026 10:00:00 GMT"}};
  struct Case {
    const char* what;
    Headers origin;
    Headers mirror;
    bool sameBytes;
    bool completes;
  };
  // The origin names its version in the size request and in segment 0, and the mirror answers the
  // rest. A missing header fails like a differing one. W/"v1" and "v1" match, because the weak
  // comparison leaves out the W/ prefix. Where the mirror holds v2 bytes, accepting them would
  // also spoil the file.
  const std::vector<Case> cases = {
      {"a mirror without an ETag", tagged, {}, false, false},
      {"a mirror with another ETag", tagged, {{"ETag", "\"v2\""}}, false, false},
      {"a mirror without a date", dated, {}, false, false},
      {"a mirror of another date", dated, {{"Last-Modified", "Wed, 02 Dec 2026 10:00:00 GMT"}}, false, false},
      {"a mirror of the same version", tagged, tagged, true, true},
      {"a mirror of the same date", dated, dated, true, true},
      {"a weak ETag for the same version", {{"ETag", "W/\"v1\""}}, tagged, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(folder);
    standins::HttpServer mirror;
    serveRanges(mirror, c.sameBytes ? v1 : v2, c.mirror);
    standins::HttpServer server;
    // Segment 0 stays with the origin; the other two, and the probe at the end of the file, start
    // at or beyond 2 MiB and go to the mirror.
    serveRanges(server, v1, c.origin, 2 << 20, mirror.url() + "/file");
    FileDownloadManager manager;
    ASSERT_TRUE(download(manager, request(server.url() + "/file")));
    expectCompletedWithOrFailed(manager, c.completes, v1);
  }
}

// A stream is the whole file in one answer: it may name no version, but one that it names must be the size request's.
TEST_F(FileDownloadManagerTest, AStreamThatNamesAnotherVersionEndsAsChanged) {
  const std::string content = randomBytes(1 << 20, 44);
  struct Case {
    const char* header;
    std::string asked;
    std::string streamed;
    bool completes;
  };
  const std::string date = "Tue, 01 Dec 2026 10:00:00 GMT";
  for (const Case& c :
       {Case{"ETag", "\"v1\"", "\"v2\"", false}, Case{"ETag", "\"v1\"", "", true},
        Case{"Last-Modified", date, "Wed, 02 Dec 2026 10:00:00 GMT", false}, Case{"Last-Modified", date, "", true}}) {
    SCOPED_TRACE(testing::Message() << c.header << " " << c.streamed);
    std::filesystem::remove_all(folder);
    standins::HttpServer server;
    server.route("GET", "/file", [&](const standins::HttpServerRequest& asked) {
      standins::HttpReply reply;
      // With no ranges on offer and the whole body in answer to every request, the engine fetches
      // the file as one stream.
      reply.headers = {{"Accept-Ranges", "none"}};
      // The size request is the HEAD; the GETs get the other version, or no version header when
      // that string is empty.
      const std::string& version = asked.method == "HEAD" ? c.asked : c.streamed;
      if (!version.empty()) reply.headers.emplace_back(c.header, version);
      reply.body = content;
      return reply;
    });
    FileDownloadManager manager;
    ASSERT_TRUE(download(manager, request(server.url() + "/file")));
    expectCompletedWithOrFailed(manager, c.completes, content);
  }
}

TEST_F(FileDownloadManagerTest, RangesFromAFileOfAnotherSizeEndAsChangedAndLeaveNoFile) {
  FileServer server(randomBytes(6 << 20, 22), "");
  // The size request hears of 4194304 bytes, while the ranges are cut from a file of 6291456, a
  // total that a range answer names in its Content-Range.
  server.setHeadContent(randomBytes(4 << 20, 21));
  FileDownloadManager manager;
  ASSERT_EQ(manager.initFileDownloader(request(server)), 0);
  ASSERT_EQ(manager.startDownload(), 0);
  const ErrorStruct error = endedOrStoppedOnAnError(manager);
  EXPECT_EQ(manager.state(), RuskDownloadStates::FAILED);
  EXPECT_EQ(error.errorType, -55);
  EXPECT_EQ(filesLeft(), std::vector<std::string>{});
}

TEST_F(FileDownloadManagerTest, AStreamThatEndsOffTheKnownSizeIsAnErrorAndNoFile) {
  os::Clock::setSpeed(10);
  // The size request says 4 MiB: one stream stops 3 MiB short of it and the other runs 1 MiB past
  // it.
  for (const std::size_t served : {std::size_t{1} << 20, std::size_t{5} << 20}) {
    SCOPED_TRACE(served);
    std::filesystem::remove_all(folder);
    // The probe for ranges gets the whole file, so the engine fetches it as one stream.
    FileServer server(randomBytes(served, 24));
    server.setHeadContent(randomBytes(4 << 20, 23));
    server.setRangesSupported(false);
    FileDownloadManager manager;
    ASSERT_EQ(manager.initFileDownloader(request(server)), 0);
    ASSERT_EQ(manager.startDownload(), 0);
    const ErrorStruct error = endedOrStoppedOnAnError(manager);
    EXPECT_NE(manager.state(), RuskDownloadStates::COMPLETED);
    EXPECT_EQ(error.errorType, -45);
    EXPECT_FALSE(std::filesystem::exists(target));
    manager.closeDownloader();
  }
}

// Chosen by the client or by the engine for a server without ranges, a stream is checked chunk by chunk.
TEST_F(FileDownloadManagerTest, AStreamWithARejectedChunkStartsAgainAndFailsWhenItIsAlwaysRejected) {
  os::Clock::setSpeed(10);
  for (const bool asked : {true, false}) {
    for (const bool always : {false, true}) {
      SCOPED_TRACE(testing::Message() << "asked " << asked << ", always " << always);
      std::filesystem::remove_all(folder);
      FileServer server(randomBytes(1 << 20, 25));
      server.setRangesSupported(asked);
      FileDownloadManager manager;
      Watcher watcher;
      // Refusing chunk 0 each time spoils every restart at its first chunk. Refusing chunk 1 once,
      // of four 256 KiB chunks, makes the stream begin again after chunk 0 was accepted, and the
      // file must still come out exact.
      if (always)
        watcher.rejectAlways = 0;
      else
        watcher.reject = {1};
      manager.registerIntercept(IRuskIntercept::SEGMENT_DOWNLOADED, &watcher);
      RuskInputStruct input = request(server);
      input.prefs.singleStreamDownload = asked;
      input.prefs.segmentSize = 256 << 10;
      ASSERT_EQ(manager.initFileDownloader(input), 0);
      ASSERT_EQ(manager.startDownload(), 0);
      const ErrorStruct error = endedOrStoppedOnAnError(manager);
      if (always) {
        EXPECT_EQ(manager.state(), RuskDownloadStates::FAILED);
        EXPECT_EQ(error.errorType, -60);
        EXPECT_FALSE(std::filesystem::exists(target));
      } else {
        ASSERT_EQ(manager.state(), RuskDownloadStates::COMPLETED);
        EXPECT_TRUE(os::readFile(target) == server.content());
      }
      manager.closeDownloader();
    }
  }
}

// A stream starts again from byte 0 whichever chunk was rejected, so its rejections count together: a server that
// spoils another chunk on every answer ends the download after as many restarts as one segment is allowed.
TEST_F(FileDownloadManagerTest, RejectionsOfAStreamCountTogetherWhicheverChunkTheyHit) {
  os::Clock::setSpeed(10);
  FileServer server(randomBytes(40 << 16, 26));
  server.setRangesSupported(false);
  FileDownloadManager manager;
  Watcher watcher;
  // Each chunk is refused once: the first answer stops at chunk 0, the second passes it and stops
  // at chunk 1, and the eleventh stops at chunk 10. Counted per chunk, no count would go beyond 1
  // and the 41st answer would complete the file.
  for (std::uint64_t chunk = 0; chunk < 40; ++chunk) watcher.reject.insert(chunk);
  manager.registerIntercept(IRuskIntercept::SEGMENT_DOWNLOADED, &watcher);
  RuskInputStruct input = request(server);
  input.prefs.segmentSize = 64 << 10;
  ASSERT_EQ(manager.initFileDownloader(input), 0);
  ASSERT_EQ(manager.startDownload(), 0);
  const ErrorStruct error = endedOrStoppedOnAnError(manager);
  EXPECT_EQ(manager.state(), RuskDownloadStates::FAILED);
  EXPECT_EQ(error.errorType, -60);
  const auto requests = server.requests();
  EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                          [](const standins::FileRequest& seen) { return seen.method == "GET" && seen.range.empty(); }),
            11);
  EXPECT_FALSE(std::filesystem::exists(target));
}

// A run that was cut short left segments on disk, and a resume file that may be damaged. A record counts a segment
// as on disk only when it holds that segment's own length; the bytes of any other segment are fetched again.
TEST_F(FileDownloadManagerTest, OnlyARecordOfItsOwnLengthMarksASegmentAsOnDisk) {
  constexpr std::uint64_t kSegment = 2097152;
  constexpr std::uint64_t kTotal = 5000000;
  // 5000000 - 2 * 2097152 = 805696, the length of the short last segment.
  constexpr std::uint64_t kLast = kTotal - 2 * kSegment;
  FileServer server(randomBytes(kTotal, 26));
  const std::string content = server.content();
  // Each record claims a length that is not the segment's own. The first is a full 2097152 for the
  // last segment of 805696, a value that would be right for the other two.
  const struct {
    const char* what;
    std::uint64_t segment;  // the one whose bytes are not on disk
    std::uint64_t record;   // and what its record says
  } cases[] = {
      {"last, a full segment's length", 2, kSegment},     {"last, the whole file's length", 2, kTotal},
      {"last, one byte beyond its own", 2, kLast + 1},    {"last, nothing", 2, 0},
      {"full, one byte beyond its own", 1, kSegment + 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(folder);
    {
      // Stands in for the run that was cut short: it writes the resume file and the segments
      // itself, and the scope ends it before the manager opens the same files.
      DownloadGlobalData earlier;
      const RuskInputStruct input = request(server);
      ASSERT_TRUE(earlier.initialize(&input));
      ASSERT_TRUE(earlier.initializeFileDownload());
      for (std::uint64_t i = 0; i < 3; ++i) {
        const std::uint64_t length = i < 2 ? kSegment : kLast;
        // The segment under test gets no bytes but does get a record, so believing the record
        // would leave a hole in the file.
        if (i != c.segment) {
          ASSERT_TRUE(earlier.getFileUtilHandler()->writeSegment(i * kSegment, content.data() + i * kSegment,
                                                                 static_cast<std::uint32_t>(length)));
        }
        earlier.getSorrelFileManager()->updateSorrelSegmentData(i, i == c.segment ? c.record : length);
      }
    }
    const std::size_t before = server.rangesAsked().size();
    FileDownloadManager manager;
    ASSERT_TRUE(download(manager, request(server)));
    ASSERT_EQ(manager.state(), RuskDownloadStates::COMPLETED);
    EXPECT_TRUE(os::readFile(target) == content);
    const auto ranges = server.rangesAsked();
    // Exactly one fetch of the missing segment: 4194304-4999999 for segment 2, 2097152-4194303 for
    // segment 1. The probe asks for the last two bytes, 4999998-4999999, and does not match.
    EXPECT_EQ(std::count(ranges.begin() + static_cast<std::ptrdiff_t>(before), ranges.end(),
                         std::to_string(c.segment * kSegment) + "-" +
                             std::to_string(c.segment * kSegment + (c.segment < 2 ? kSegment : kLast) - 1)),
              1);
  }
}

TEST_F(FileDownloadManagerTest, ANewETagDuringAPauseRefusesTheResume) {
  FileServer server(randomBytes(8 << 20));
  server.setThrottle(4 << 20);
  FileDownloadManager manager;
  ASSERT_EQ(manager.initFileDownloader(request(server)), 0);
  ASSERT_EQ(manager.startDownload(), 0);
  ASSERT_EQ(manager.pauseDownload(), 0);
  // Same size as before, so only the new ETag can refuse the resume.
  server.replace(randomBytes(8 << 20, 99), "\"v2\"");
  EXPECT_EQ(manager.resumeDownload(), -999);
  ErrorStruct error;
  manager.getLastError(error);
  EXPECT_EQ(error.errorType, -55);
  // The refusal leaves the download paused, not ended, so the cancel below still has something to
  // stop and clears its files.
  EXPECT_EQ(manager.state(), RuskDownloadStates::PAUSED);
  EXPECT_EQ(manager.cancelDownload(), 0);
  EXPECT_EQ(filesLeft(), std::vector<std::string>{});
}

TEST_F(FileDownloadManagerTest, FailedETagChecksCountTowardTheDownloadsRetryLimit) {
  standins::HttpServer server;
  server.route("GET", "/file", [](const standins::HttpServerRequest&) {
    standins::HttpReply busy;
    busy.status = 503;
    return busy;
  });
  RuskInputStruct input;
  input.serverFullPath = server.url() + "/file";
  input.targetFolderPath = folder;
  input.targetFileName = "file.bin";
  FileDownloadManager manager;
  ASSERT_EQ(manager.initFileDownloader(input), 0);
  // Each failed check is retried at once until the class's twelve tries are used up; the next one is reported.
  std::vector<ErrorAction> actions;
  for (int check = 0; check < 13; ++check) {
    std::string etag;
    ASSERT_EQ(manager.getDownloadUniqueIdentifier(etag), -2);
    ErrorStruct error;
    manager.getLastError(error);
    actions.push_back(error.recoveryAction);
  }
  std::vector<ErrorAction> expected(12, ErrorActions::RETRY_NOW);
  expected.push_back(ErrorActions::PAUSE_AND_REPORT);
  EXPECT_EQ(actions, expected);
}

// Preferences may change while paused, when the jobs that the pause asked to stop may still be reading them.
TEST_F(FileDownloadManagerTest, PreferencesChangedDuringAPauseApplyOnResumeAndTheFileArrivesWhole) {
  FileServer server(randomBytes(8 << 20));
  server.setThrottle(2 << 20);
  RuskInputStruct input = request(server);
  input.prefs.fastReadMode = false;
  input.prefs.segmentSize = 256 << 10;
  FileDownloadManager manager;
  ASSERT_EQ(manager.initFileDownloader(input), 0);
  ASSERT_EQ(manager.startDownload(), 0);
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(manager.pauseDownload(), 0);
    // Starts from the first preferences each time, so a round changes only what is set here.
    // Rounds 0 and 2 turn fast reading and the adaptive algorithm on, round 1 off.
    RuskPrefStruct preferences = input.prefs;
    preferences.fastReadMode = round % 2 == 0;
    preferences.useAdaptiveAlgorithm = round % 2 == 0;
    preferences.maxThreads = 50;
    preferences.proxyUserName = "user" + std::to_string(round);
    preferences.proxyPassword = "password" + std::to_string(round);
    preferences.customHTTPHeaders = {{"X-Round", std::to_string(round)}};
    ASSERT_EQ(manager.setPreference(preferences), 0);
    ASSERT_EQ(manager.resumeDownload(), 0);
  }
  ASSERT_TRUE(eventually([&] { return ended(manager); }));
  ASSERT_EQ(manager.state(), RuskDownloadStates::COMPLETED);
  EXPECT_TRUE(os::readFile(target) == server.content());
}

// The monitor of a completed download may still be finishing when the client starts the download again.
TEST_F(FileDownloadManagerTest, ACompletedDownloadCanBeStartedAgainAtOnce) {
  FileServer server(randomBytes(1 << 20, 11));
  FileDownloadManager manager;
  ASSERT_EQ(manager.initFileDownloader(request(server)), 0);
  ASSERT_EQ(manager.startDownload(), 0);
  // A loop that does not sleep catches the completion as early as it can, to have the next start
  // meet a monitor that is still finishing. The deadline is real time and ends the loop if the
  // download hangs.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!ended(manager) && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  ASSERT_EQ(manager.state(), RuskDownloadStates::COMPLETED);
  // Moves the finished file out of the way, so that the second run writes file.bin anew and both
  // files can be compared.
  ASSERT_EQ(manager.saveDownloadedFileWithName("first.bin"), 0);
  ASSERT_EQ(manager.startDownload(), 0);
  ASSERT_TRUE(eventually([&] { return ended(manager); }));
  ASSERT_EQ(manager.state(), RuskDownloadStates::COMPLETED);
  EXPECT_TRUE(os::readFile(target) == server.content());
  EXPECT_TRUE(os::readFile(folder + "/first.bin") == server.content());
}

TEST_F(FileDownloadManagerTest, ACancelledDownloadCanBeStartedAgain) {
  FileServer server(randomBytes(4 << 20, 12));
  server.setThrottle(4 << 20);
  FileDownloadManager manager;
  ASSERT_EQ(manager.initFileDownloader(request(server)), 0);
  ASSERT_EQ(manager.startDownload(), 0);
  ASSERT_EQ(manager.cancelDownload(), 0);
  server.setThrottle(0);
  // No second init: the manager still has its input from before the cancel. The throttle is off by
  // now, which lets this run finish quickly.
  ASSERT_EQ(manager.startDownload(), 0);
  ASSERT_TRUE(eventually([&] { return ended(manager); }));
  ASSERT_EQ(manager.state(), RuskDownloadStates::COMPLETED);
  EXPECT_TRUE(os::readFile(target) == server.content());
  EXPECT_EQ(filesLeft(), std::vector<std::string>{"file.bin"});
}

}  // namespace
