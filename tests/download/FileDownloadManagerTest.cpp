#include <filesystem>
#include <fstream>
#include <random>
#include <set>

#include "download/engine/FileDownloadManager.h"
#include "standins/files/FileServer.h"
#include "tests/support/RootTest.h"

namespace {

using standins::FileServer;

std::string randomBytes(std::size_t size, unsigned seed = 7) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class FileDownloadManagerTest : public RootTest {
protected:
  RuskInputStruct request(const FileServer& server) const {
    RuskInputStruct input;
    input.serverFullPath = server.url();
    input.targetFolderPath = folder;
    input.targetFileName = "file.bin";
    input.prefs.fastReadMode = true;
    return input;
  }
  static bool ended(const FileDownloadManager& manager) {
    const RuskDownloadState state = manager.state();
    return state == RuskDownloadStates::COMPLETED || state == RuskDownloadStates::COMPLETION_FAILED ||
           state == RuskDownloadStates::FAILED;
  }
  std::vector<std::string> filesLeft() const {
    std::vector<std::string> names;
    if (!std::filesystem::exists(folder)) return names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    return names;
  }

  const std::string folder = sandbox.path("downloads");
  const std::string target = folder + "/file.bin";
};

TEST_F(FileDownloadManagerTest, ALargeFileArrivesOverParallelRangesExactlyAndLeavesNothingElse) {
  FileServer server(randomBytes(20 << 20));
  FileDownloadManager manager;
  ASSERT_EQ(manager.initFileDownloader(request(server)), 0);
  ASSERT_EQ(manager.startDownload(), 0);
  ASSERT_TRUE(eventually([&] { return ended(manager); }));
  ASSERT_EQ(manager.state(), RuskDownloadStates::COMPLETED);
  EXPECT_TRUE(readFile(target) == server.content());
  EXPECT_EQ(filesLeft(), std::vector<std::string>{"file.bin"});
  const auto ranges = server.rangesAsked();
  const std::set<std::string> distinct(ranges.begin(), ranges.end());
  EXPECT_GE(distinct.size(), 10u);  // ten 2 MiB segments and the probe
  EXPECT_GE(server.peakConnections(), 2u);
  EXPECT_EQ(manager.getBytesDownloaded(), 20u << 20);
}

TEST_F(FileDownloadManagerTest, AServerWithoutRangesGetsOnePlainGetAfterTheProbe) {
  FileServer server(randomBytes(3 << 20));
  server.setRangesSupported(false);
  FileDownloadManager manager;
  ASSERT_EQ(manager.initFileDownloader(request(server)), 0);
  ASSERT_EQ(manager.startDownload(), 0);
  ASSERT_TRUE(eventually([&] { return ended(manager); }));
  ASSERT_EQ(manager.state(), RuskDownloadStates::COMPLETED);
  EXPECT_TRUE(readFile(target) == server.content());
  std::vector<std::string> plainGets;
  for (const auto& seen : server.requests()) {
    if (seen.method == "GET" && seen.range.empty()) plainGets.push_back(seen.path);
  }
  EXPECT_EQ(plainGets.size(), 1u);
}

TEST_F(FileDownloadManagerTest, BrokenSegmentAnswersStillGiveTheExactFile) {
  for (const auto fault :
       {FileServer::Fault::Drop, FileServer::Fault::Short, FileServer::Fault::Busy, FileServer::Fault::WholeFile}) {
    SCOPED_TRACE(static_cast<int>(fault));
    std::filesystem::remove_all(folder);
    FileServer server(randomBytes(5 << 20, static_cast<unsigned>(fault)));
    server.addFaults({fault, fault});
    FileDownloadManager manager;
    ASSERT_EQ(manager.initFileDownloader(request(server)), 0);
    ASSERT_EQ(manager.startDownload(), 0);
    ASSERT_TRUE(eventually([&] { return ended(manager); }));
    ASSERT_EQ(manager.state(), RuskDownloadStates::COMPLETED);
    EXPECT_TRUE(readFile(target) == server.content());
    // The probe, three segments, and the two answers that had to be asked again.
    EXPECT_GE(server.rangesAsked().size(), 6u);
  }
}

TEST_F(FileDownloadManagerTest, AFileReplacedMidwayEndsAsChangedAndLeavesNoFile) {
  FileServer server(randomBytes(6 << 20));
  server.addFaults({FileServer::Fault::Replace});
  FileDownloadManager manager;
  RuskInputStruct input = request(server);
  input.prefs.maxThreads = 1;
  input.adaptiveThreadCount = false;
  ASSERT_EQ(manager.initFileDownloader(input), 0);
  ASSERT_EQ(manager.startDownload(), 0);
  ASSERT_TRUE(eventually([&] { return ended(manager); }));
  EXPECT_EQ(manager.state(), RuskDownloadStates::FAILED);
  ErrorStruct error;
  manager.getLastError(error);
  EXPECT_EQ(error.errorType, -55);
  EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(FileDownloadManagerTest, ANewETagDuringAPauseRefusesTheResume) {
  FileServer server(randomBytes(8 << 20));
  server.setThrottle(4 << 20);
  FileDownloadManager manager;
  ASSERT_EQ(manager.initFileDownloader(request(server)), 0);
  ASSERT_EQ(manager.startDownload(), 0);
  ASSERT_EQ(manager.pauseDownload(), 0);
  server.replace(randomBytes(8 << 20, 99), "\"v2\"");
  EXPECT_EQ(manager.resumeDownload(), -999);
  ErrorStruct error;
  manager.getLastError(error);
  EXPECT_EQ(error.errorType, -55);
  EXPECT_EQ(manager.state(), RuskDownloadStates::PAUSED);
  EXPECT_EQ(manager.cancelDownload(), 0);
  EXPECT_EQ(filesLeft(), std::vector<std::string>{});
}

}  // namespace
