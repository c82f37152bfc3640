#include <sys/xattr.h>

#include <csignal>
#include <ctime>
#include <filesystem>
#include <set>
#include <thread>

#include "os/ChildProcess.h"
#include "os/FileContents.h"
#include "platform/threads/NativeThread.h"
#include "standins/Sandbox.h"
#include "tests/packages/PackageTest.h"

namespace packagetest {
namespace {

/// A package of many segments on a slow server, extracted while it downloads.
class OverlappedExtractionTest : public PackageTest {
protected:
  OverlappedExtractionTest() {
    serve(entries);
    assetServer->setTotalThrottle(kRate);
  }
  PDMInputStruct overlapped() const {
    PDMInputStruct in = input(PDM_WORKFLOW_PACKAGE_OVERLAPPED);
    in.preferences.tailSegmentsFirst = true;
    return in;
  }
  bool someEntryExtracted() const { return std::filesystem::exists(extracted + "/data/file0.bin"); }
  /// Runs the package in a process of its own and kills it once an entry is out: its partial download stays.
  void killARunPartWay() {
    const std::string manifestFile = sandbox.writeFile("manifest.xml", manifest);
    auto child =
        os::ChildProcess::start({standins::builtFile("bench-package"), {manifestFile, cdnPath(), work, extracted}});
    ASSERT_TRUE(child);
    ASSERT_TRUE(eventually([&] { return someEntryExtracted(); }));
    child->kill();
  }

  static constexpr std::size_t kRate = 1024 * 1024;
  const std::vector<zipfixture::Entry> entries = files(12, 120000);
};

TEST_F(OverlappedExtractionTest, EntriesAreWrittenBeforeTheDownloadEnds) {
  AssetDownloadHandle handle;
  ASSERT_EQ(handle.initialize(overlapped()), 0);
  ASSERT_EQ(handle.startWorkflow(), 0);
  bool earlyEntry = false;
  PDMProgressStruct progress;
  ASSERT_TRUE(eventually([&] {
    handle.getCurrentProgress(progress);
    // An entry on disk while the asset is still being downloaded.
    if (someEntryExtracted() && !std::filesystem::exists(work + "/file") && progress.percentage < 100) {
      earlyEntry = true;
    }
    return isFinal(progress.state);
  }));
  EXPECT_TRUE(earlyEntry);
  EXPECT_EQ(progress.state, PDM_COMPLETE_EXTRACTED) << errorOf(handle);
  EXPECT_EQ(treeOf(extracted + "/data"), treeFrom(entries));
  // The tail-first download is given the asset's own name for the actions.
  EXPECT_EQ(os::readFile(work + "/file").value_or(""), asset);
  EXPECT_EQ(treeOf(work + "/data"), treeFrom(entries));
}

TEST_F(OverlappedExtractionTest, PauseAndResumeInTheMiddleEndWithTheExactTree) {
  AssetDownloadHandle handle;
  ASSERT_EQ(handle.initialize(overlapped()), 0);
  ASSERT_EQ(handle.startWorkflow(), 0);
  ASSERT_TRUE(eventually([&] { return someEntryExtracted(); }));
  ASSERT_EQ(handle.pauseWorkflow(), 0);
  EXPECT_EQ(handle.pauseWorkflow(), -1);
  PDMProgressStruct progress;
  handle.getCurrentProgress(progress);
  EXPECT_EQ(progress.state, PDM_PAUSED);
  ASSERT_EQ(handle.resumeWorkflow(), 0);
  EXPECT_EQ(handle.resumeWorkflow(), -1);
  EXPECT_EQ(waitForEnd(handle).state, PDM_COMPLETE_EXTRACTED) << errorOf(handle);
  EXPECT_EQ(treeOf(extracted + "/data"), treeFrom(entries));
}

TEST_F(OverlappedExtractionTest, CloseInTheMiddleStopsCleanly) {
  {
    AssetDownloadHandle handle;
    ASSERT_EQ(handle.initialize(overlapped()), 0);
    ASSERT_EQ(handle.startWorkflow(), 0);
    ASSERT_TRUE(eventually([&] { return someEntryExtracted(); }));
    EXPECT_EQ(handle.closeWorkflow(), 0);
    PDMProgressStruct progress;
    handle.getCurrentProgress(progress);
    EXPECT_EQ(progress.state, PDM_IDLE);
  }
  // The handle is gone, and with it every thread: nothing more is written.
  const auto tree = treeOf(extracted);
  EXPECT_LT(tree.size(), entries.size());
  EXPECT_EQ(treeOf(extracted), tree);
}

TEST_F(OverlappedExtractionTest, ThreadsAskedToStopAllAtOnceWaitForTheCloseWithoutSpinning) {
  AssetDownloadHandle handle;
  ASSERT_EQ(handle.initialize(overlapped()), 0);
  ASSERT_EQ(handle.startWorkflow(), 0);
  ASSERT_TRUE(eventually([&] { return someEntryExtracted(); }));
  // As a library that is going away asks; the owners close their work later.
  const auto cpu = [] {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
  };
  TamselUtils::NativeThread::stopAll();
  const auto before = cpu();
  std::this_thread::sleep_for(500ms);
  const auto used = cpu() - before;
  TamselUtils::NativeThread::allowStarts();
  PDMProgressStruct progress;
  handle.getCurrentProgress(progress);
  // Whatever a stop cut short is not reported as extracted.
  if (progress.state == PDM_COMPLETE_EXTRACTED) {
    EXPECT_EQ(treeOf(extracted + "/data"), treeFrom(entries));
  }
  EXPECT_EQ(handle.closeWorkflow(), 0);
  EXPECT_LT(used, 250ms) << std::chrono::duration_cast<std::chrono::milliseconds>(used).count()
                         << " ms of processor time in half a second of waiting";
}

TEST_F(OverlappedExtractionTest, ARerunAfterACloseInTheMiddleEndsWithTheExactTree) {
  AssetDownloadHandle handle;
  ASSERT_EQ(handle.initialize(overlapped()), 0);
  ASSERT_EQ(handle.startWorkflow(), 0);
  ASSERT_TRUE(eventually([&] { return someEntryExtracted(); }));
  ASSERT_EQ(handle.closeWorkflow(), 0);
  ASSERT_EQ(handle.startWorkflow(), 0);
  EXPECT_EQ(waitForEnd(handle).state, PDM_COMPLETE_EXTRACTED) << errorOf(handle);
  EXPECT_EQ(treeOf(extracted + "/data"), treeFrom(entries));
}

TEST_F(OverlappedExtractionTest, AKilledRunIsFinishedByTheNextOne) {
  ASSERT_NO_FATAL_FAILURE(killARunPartWay());
  ASSERT_FALSE(std::filesystem::exists(work + "/file"));
  const std::size_t askedBefore = assetServer->rangesAsked().size();

  AssetDownloadHandle handle;
  EXPECT_EQ(run(handle, overlapped()).state, PDM_COMPLETE_EXTRACTED) << errorOf(handle);
  EXPECT_EQ(treeOf(extracted + "/data"), treeFrom(entries));
  // The segments that the killed run finished, the first entry's at least, are kept.
  const std::size_t segments = (asset.size() + 65535) / 65536;
  EXPECT_LT(assetServer->rangesAsked().size() - askedBefore, segments);
}

TEST_F(OverlappedExtractionTest, SegmentsThatAKilledRunLeftAreCheckedBeforeTheyAreTrusted) {
  ASSERT_NO_FATAL_FAILURE(killARunPartWay());
  // One byte changed in every segment of the partial file, those it kept among them.
  {
    std::fstream partial(work + "/file.sorreldownload", std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(partial);
    for (std::size_t at = 100; at < asset.size(); at += 65536) {
      partial.seekp(static_cast<std::streamoff>(at));
      partial.put(static_cast<char>(~asset[at]));
    }
  }
  AssetDownloadHandle handle;
  EXPECT_EQ(run(handle, input(PDM_WORKFLOW_PACKAGE_DATA)).state, PDM_COMPLETE) << errorOf(handle);
  EXPECT_EQ(md5Hex(os::readFile(work + "/file").value_or("")), md5Hex(asset));
  EXPECT_EQ(treeOf(work + "/data"), treeFrom(entries));
}

/// Whether every link below `folder` resolves inside it.
bool everyLinkStaysInside(const std::string& folder) {
  if (!std::filesystem::exists(folder)) return true;
  const std::string inside = std::filesystem::canonical(folder).string() + "/";
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_symlink()) continue;
    const std::string resolved = std::filesystem::weakly_canonical(entry.path()).string();
    if (!resolved.starts_with(inside) && resolved + "/" != inside) return false;
  }
  return true;
}

/// What lies below `folder` besides the files of `files(2, ...)`, the download and what `allowed` names.
std::vector<std::string> leftBehind(const std::string& folder, const std::set<std::string>& allowed = {}) {
  std::vector<std::string> found;
  for (const auto& [path, digest] : treeOf(folder)) {
    if (path != "data" && path != "data/file0.bin" && path != "data/file1.bin" && !path.starts_with("file") &&
        path != "validation.xml" && !allowed.contains(path)) {
      found.push_back(path);
    }
  }
  return found;
}

TEST_F(OverlappedExtractionTest, AnArchiveThatLeadsOutIsRefusedOverlappedAndWholeAndNothingLandsOutside) {
  const std::string outside = sandbox.path("outside");
  std::filesystem::create_directories(outside);
  const std::pair<const char*, std::vector<zipfixture::Entry>> cases[] = {
      {"parent component", {zipfixture::file("../x", "outside")}},
      {"parent inside the name", {zipfixture::file("data/../../x", "outside")}},
      {"absolute name", {zipfixture::file("/tmp/x", "outside")}},
      {"link that leads out", {zipfixture::linkEntry("data/x", "../../x")}},
      {"two records for one link",
       {zipfixture::linkEntry("./a", "."), zipfixture::linkEntry("a", "z/z/z"),
        zipfixture::linkEntry("./b", "a/../outside")}},
      // Entries 3 and 4 go to two extraction threads; each link alone stays inside.
      {"links of two threads that lead out together",
       {zipfixture::linkEntry("a", "b/../outside"), zipfixture::linkEntry("b", ".")}},
      {"an AppleDouble for the folder above", {zipfixture::file("__MACOSX/._..", zipfixture::appleDoubleWithTag())}},
  };
  for (const auto& [name, hostile] : cases) {
    SCOPED_TRACE(name);
    std::filesystem::remove_all(extracted);
    std::filesystem::remove_all(work);
    std::filesystem::create_directories(work);
    auto escaping = files(2, 1000);
    escaping.insert(escaping.end(), hostile.begin(), hostile.end());
    // Overlapped, then whole by the extract action into the work folder.
    serve(escaping, 65536, "");
    AssetDownloadHandle overlappedHandle;
    EXPECT_EQ(run(overlappedHandle, overlapped()).state, PDM_COMPLETE_EXTRACTION_FAILED) << errorOf(overlappedHandle);
    serve(escaping);
    AssetDownloadHandle wholeHandle;
    // A whole extraction puts an absolute name below its folder.
    const bool lands = std::string_view(name) == "absolute name";
    EXPECT_EQ(run(wholeHandle, input(PDM_WORKFLOW_PACKAGE_DATA)).state, lands ? PDM_COMPLETE : PDM_ERROR_FATAL)
        << errorOf(wholeHandle);
    EXPECT_TRUE(std::filesystem::is_empty(outside));
    EXPECT_FALSE(std::filesystem::exists(sandbox.path("x")));
    EXPECT_FALSE(std::filesystem::exists(sandbox.path("tmp/x")));
    EXPECT_TRUE(everyLinkStaysInside(extracted));
    EXPECT_TRUE(everyLinkStaysInside(work));
    // A refused entry leaves nothing behind, and the links of a refused archive are not made.
    EXPECT_THAT(leftBehind(extracted), testing::ElementsAre());
    EXPECT_THAT(leftBehind(work, lands ? std::set<std::string>{"tmp", "tmp/x"} : std::set<std::string>{}),
                testing::ElementsAre());
    EXPECT_LT(::getxattr(sandbox.root().c_str(), "user.com.x.tag", nullptr, 0), 0);
  }
}

TEST_F(OverlappedExtractionTest, AFolderEntryIsNotChangedThroughALinkThatStandsInTheFolder) {
  const std::string outside = sandbox.path("outside");
  std::filesystem::create_directories(outside + "/sub");
  std::filesystem::create_directories(extracted);
  std::filesystem::create_directory_symlink(outside, extracted + "/planted");
  const auto modeOf = [](const std::string& path) { return std::filesystem::status(path).permissions(); };
  const auto before = modeOf(outside);
  for (const std::string folder : {"planted/", "planted/sub/"}) {
    SCOPED_TRACE(folder);
    auto entries = files(2, 1000);
    entries.push_back(zipfixture::folder(folder, 0700));
    serve(entries, 65536, "");
    AssetDownloadHandle handle;
    EXPECT_EQ(run(handle, overlapped()).state, PDM_COMPLETE_EXTRACTION_FAILED) << errorOf(handle);
    for (const std::string& changed : {outside, outside + "/sub"}) {
      EXPECT_EQ(modeOf(changed), before) << changed;
    }
  }
}

/// Thousands of small entries with long names: the central directory spans many segments, and with the tail first
/// its last segments are on disk long before its first one.
TEST_F(OverlappedExtractionTest, ACentralDirectoryOfManySegmentsGivesTheExactTreeWithTheTailFirstOrNot) {
  std::vector<zipfixture::Entry> many{zipfixture::folder("data/")};
  for (int i = 0; i < 4000; ++i) {
    std::string number = std::to_string(i);
    number.insert(0, 7 - number.size(), '0');
    auto entry = zipfixture::file("data/" + std::string(88, 'n') + number, randomBytes(64, i + 1));
    entry.deflate = false;
    many.push_back(entry);
  }
  serve(many, 65536, "");
  // Segments arrive about in the order they are asked for.
  assetServer->setTotalThrottle(2 * kRate);
  for (const bool tailFirst : {true, false}) {
    SCOPED_TRACE(tailFirst);
    std::filesystem::remove_all(extracted);
    std::filesystem::remove_all(work);
    std::filesystem::create_directories(work);
    PDMInputStruct in = overlapped();
    in.preferences.tailSegmentsFirst = tailFirst;
    AssetDownloadHandle handle;
    EXPECT_EQ(run(handle, in).state, PDM_COMPLETE_EXTRACTED) << errorOf(handle);
    const auto tree = treeOf(extracted + "/data");
    EXPECT_EQ(tree.size(), many.size() - 1);
    EXPECT_TRUE(tree == treeFrom(many));
    std::map<std::string, bool> listed;
    handle.getExtractedFileList(listed);
    EXPECT_EQ(listed.size(), many.size());
  }
}

TEST_F(OverlappedExtractionTest, AnEntryCountThatDisagreesWithTheEndRecordFailsTheExtraction) {
  const std::string zipPath = sandbox.path("counted.zip");
  ASSERT_TRUE(zipfixture::writeZip(zipPath, files(3, 1000)));
  std::string bytes = os::readFile(zipPath).value_or("");
  // The end record counts one entry more, on this disk and in all, than the directory holds.
  const std::size_t end = bytes.rfind(std::string("PK\x05\x06", 4));
  ASSERT_NE(end, std::string::npos);
  for (const std::size_t field : {end + 8, end + 10}) bytes[field] = static_cast<char>(bytes[field] + 1);
  serveBytes(bytes, 65536, "", "ZIP");
  AssetDownloadHandle handle;
  EXPECT_EQ(run(handle, overlapped()).state, PDM_COMPLETE_EXTRACTION_FAILED) << errorOf(handle);
}

}  // namespace
}  // namespace packagetest
