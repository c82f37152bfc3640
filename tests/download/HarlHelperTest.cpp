#include <dirent.h>

#include <atomic>
#include <thread>

#include "download/HarlHelper.h"
#include "download/engine/SorrelFileManager.h"
#include "download/engine/ruskUtilities.h"
#include "os/ChildProcess.h"
#include "os/FileContents.h"
#include "platform/files/FileUtils.h"
#include "standins/files/FileServer.h"
#include "tests/support/RootTest.h"

namespace {

std::string patterned(std::size_t size, char seed) {
  std::string content(size, '\0');
  for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>(seed + i * 131 % 251);
  return content;
}

std::size_t threadCount() {
  std::size_t count = 0;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (const dirent* entry = readdir(tasks))
      if (entry->d_name[0] != '.') ++count;
    closedir(tasks);
  }
  return count;
}

/// The sum of the lengths of the ranges asked, without the two-byte probe at the end of a file of `size` bytes.
std::uint64_t bytesAsked(const std::vector<std::string>& ranges, std::uint64_t size) {
  std::uint64_t total = 0;
  for (const std::string& range : ranges) {
    const auto dash = range.find('-');
    const std::uint64_t from = std::stoull(range.substr(0, dash));
    const std::uint64_t to = std::stoull(range.substr(dash + 1));
    if (from == size - 2 && to == size - 1) continue;
    total += to - from + 1;
  }
  return total;
}

class HarlHelperTest : public RootTest {
protected:
  HarlHelperTest() { HarlHelper::initializeHarlClient(); }
  ~HarlHelperTest() override { HarlHelper::resetHarlClient(); }

  RuskInputStruct requestFor(const std::string& url, const std::string& folder) {
    RuskInputStruct request;
    request.serverFullPath = url;
    request.targetFolderPath = sandbox.path(folder);
    request.targetFileName = "file.bin";
    return request;
  }
};

TEST_F(HarlHelperTest, DownloadsAFileAndReportsItsGrowingShare) {
  const std::string content = patterned(9 * 1024 * 1024 + 17, 'a');
  standins::FileServer server(content);
  server.setThrottle(8 * 1024 * 1024);
  std::vector<int> percents;
  HarlHelper helper;
  const int result = helper.downloadFileAtPath(
      requestFor(server.url(), "downloads"),
      [](int percent, const void* context) {
        static_cast<std::vector<int>*>(const_cast<void*>(context))->push_back(percent);
        return true;
      },
      &percents);
  ASSERT_EQ(result, 0);
  EXPECT_EQ(*os::readFile(sandbox.path("downloads/file.bin")), content);
  EXPECT_FALSE(ruskUtilities::isFilePresent(sandbox.path("downloads/file.bin.sorreldownload")));
  EXPECT_FALSE(ruskUtilities::isFilePresent(sandbox.path("downloads/file.bin.sorreldownload.sorrel")));
  ASSERT_FALSE(percents.empty());
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
  EXPECT_LE(percents.back(), 100);
}

TEST_F(HarlHelperTest, ARequestedSingleStreamIsNeverAskedItsSizeAndArrivesUnzipped) {
  const std::string content = patterned(3 * 1024 * 1024, 's');
  standins::FileServer server(content);
  server.setGzip(true);
  RuskInputStruct request = requestFor(server.url(), "single");
  request.prefs.singleStreamDownload = true;
  int calls = 0;
  HarlHelper helper;
  const int result = helper.downloadFileAtPath(
      request,
      [](int, const void* context) {
        ++*static_cast<int*>(const_cast<void*>(context));
        return true;
      },
      &calls);
  ASSERT_EQ(result, 0);
  EXPECT_EQ(*os::readFile(sandbox.path("single/file.bin")), content);
  EXPECT_EQ(calls, 0);  // its size is unknown
  for (const auto& seen : server.requests()) EXPECT_EQ(seen.method, "GET") << seen.range;
}

TEST_F(HarlHelperTest, ACallbackThatRefusesCancelsAndLeavesNothingBehind) {
  std::thread([] {}).join();  // a sanitizer starts its own helper thread with the first thread
  const std::size_t threadsBefore = threadCount();
  auto server = std::make_unique<standins::FileServer>(patterned(4 * 1024 * 1024, 'b'));
  server->setThrottle(256 * 1024);
  int calls = 0;
  HarlHelper helper;
  const int result = helper.downloadFileAtPath(
      requestFor(server->url(), "fresh/folder"),
      [](int, const void* context) {
        ++*static_cast<int*>(const_cast<void*>(context));
        return false;
      },
      &calls);
  EXPECT_EQ(result, HarlHelper::kTransferFailed);
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(ruskUtilities::isDirectoryPresent(sandbox.path("fresh/folder")));
  server.reset();  // its own threads go with it
  EXPECT_TRUE(eventually([&] { return threadCount() <= threadsBefore; })) << threadCount() << " " << threadsBefore;
}

TEST_F(HarlHelperTest, AFailedStartAnswersTheEnginesCodeWithItsError) {
  standins::FileServer server("content");
  HarlHelper helper;
  const int result = helper.downloadFileAtPath(requestFor(server.url() + "-missing", "missing"), nullptr, nullptr);
  EXPECT_NE(result, 0);
  EXPECT_NE(result, HarlHelper::kTransferFailed);
  int type = 0;
  int code = 0;
  helper.getHarlError(type, code);
  EXPECT_EQ(type, -4);
  EXPECT_EQ(code, 404);
}

TEST_F(HarlHelperTest, AFileChangedInMidDownloadFailsWithTheEnginesError) {
  const std::string content = patterned(8 * 1024 * 1024, 'c');
  standins::FileServer server(content);
  server.addFaults({standins::FileServer::Fault::Replace});
  HarlHelper helper;
  EXPECT_EQ(helper.downloadFileAtPath(requestFor(server.url(), "changed"), nullptr, nullptr),
            HarlHelper::kTransferFailed);
  int type = 0;
  int code = 0;
  helper.getHarlError(type, code);
  EXPECT_EQ(type, -55);
  EXPECT_FALSE(ruskUtilities::isFilePresent(sandbox.path("changed/file.bin")));
}

TEST_F(HarlHelperTest, DownloadsATextIntoAStringAndKeepsNoFile) {
  standins::FileServer server("<version>1.2</version>");
  std::string folder;
  TamselUtils::FileUtils::GetDirectoryPath(TamselUtils::FileUtils::kTemporary, folder);
  std::vector<std::string> before;
  TamselUtils::FileUtils::GetFilePathsAtPath(folder, before, true);
  HarlHelper helper;
  std::string text;
  ASSERT_EQ(helper.downloadTextFileInMemory(requestFor(server.url(), "ignored"), text), 0);
  EXPECT_EQ(text, "<version>1.2</version>");
  std::vector<std::string> after;
  TamselUtils::FileUtils::GetFilePathsAtPath(folder, after, true);
  EXPECT_EQ(after, before);
  EXPECT_FALSE(ruskUtilities::isDirectoryPresent(sandbox.path("ignored")));
}

TEST_F(HarlHelperTest, TwoDownloadsAtOnceShareTheEngine) {
  const std::string first = patterned(3 * 1024 * 1024, 'd');
  const std::string second = patterned(5 * 1024 * 1024 + 3, 'e');
  standins::FileServer one(first);
  standins::FileServer two(second);
  std::atomic<int> results[2] = {-1, -1};
  std::thread a([&] { results[0] = HarlHelper().downloadFileAtPath(requestFor(one.url(), "a"), nullptr, nullptr); });
  std::thread b([&] { results[1] = HarlHelper().downloadFileAtPath(requestFor(two.url(), "b"), nullptr, nullptr); });
  a.join();
  b.join();
  EXPECT_EQ(results[0], 0);
  EXPECT_EQ(results[1], 0);
  EXPECT_EQ(*os::readFile(sandbox.path("a/file.bin")), first);
  EXPECT_EQ(*os::readFile(sandbox.path("b/file.bin")), second);
}

/// A download in a process of its own, killed once part of it is in the resume file.
class InterruptedDownloadTest : public RootTest {
protected:
  static constexpr std::uint64_t kSize = 12 * 1024 * 1024;

  InterruptedDownloadTest() : server(patterned(kSize, 'f')) { server.setThrottle(1024 * 1024); }

  std::optional<int> run(bool killMidway) {
    auto child = os::ChildProcess::start({standins::builtFile("bench-download"), {server.url(), target}});
    if (!child) return std::nullopt;
    if (killMidway) {
      EXPECT_TRUE(eventually([&] { return recordedBytes() >= 1024 * 1024; }));
      child->kill();
      child->wait();
      return std::nullopt;
    }
    return child->wait();
  }

  std::uint64_t recordedBytes() {
    SorrelFileManager resume;
    if (!resume.init(target + ".sorreldownload.sorrel")) return 0;
    std::uint64_t total = 0;
    for (std::uint64_t i = 0; i < kSize / 2097152; ++i) {
      std::uint64_t bytes = 0;
      resume.getBytesDownloadedForSegment(i, bytes);
      total += bytes;
    }
    return total;
  }

  standins::FileServer server;
  const std::string target = sandbox.path("resumed/file.bin");
};

TEST_F(InterruptedDownloadTest, AsksOnlyForTheMissingRangesWhenRunAgain) {
  run(true);
  const std::uint64_t recorded = recordedBytes();
  ASSERT_GE(recorded, 1024u * 1024);
  const std::size_t asked = server.rangesAsked().size();
  ASSERT_EQ(run(false), 0);
  const auto ranges = server.rangesAsked();
  const std::vector<std::string> again(ranges.begin() + static_cast<std::ptrdiff_t>(asked), ranges.end());
  EXPECT_LE(bytesAsked(again, kSize), kSize - recorded);
  EXPECT_EQ(*os::readFile(target), server.content());
}

TEST_F(InterruptedDownloadTest, StartsFromTheBeginningWhenTheFileChanged) {
  run(true);
  ASSERT_GE(recordedBytes(), 1024u * 1024);
  server.replace(patterned(kSize, 'g'), "\"v2\"");
  const std::size_t asked = server.rangesAsked().size();
  ASSERT_EQ(run(false), 0);
  const auto ranges = server.rangesAsked();
  const std::vector<std::string> again(ranges.begin() + static_cast<std::ptrdiff_t>(asked), ranges.end());
  EXPECT_EQ(bytesAsked(again, kSize), kSize);
  EXPECT_EQ(*os::readFile(target), patterned(kSize, 'g'));
}

}  // namespace
