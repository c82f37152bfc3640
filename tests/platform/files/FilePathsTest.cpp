#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "os/FileContents.h"
#include "platform/files/FileUtils.h"
#include "tests/support/HostileFiles.h"
#include "tests/support/RootTest.h"

namespace {

namespace fs = std::filesystem;
using TamselUtils::FileUtils;
using testing::UnorderedElementsAreArray;

class FilePathsTest : public RootTest {
protected:
  std::string folder(const std::string& relative) {
    const std::string path = sandbox.path(relative);
    fs::create_directories(path);
    return path;
  }
};

TEST(FilePathTextTest, PathsAreEditedAsText) {
  for (const auto& [input, trimmed, result] : {std::tuple{"/a/b//", "/a/b", true}, {"/", "", true}, {"", "", false}}) {
    std::string path = input;
    EXPECT_EQ(FileUtils::RemoveSeparatorAtEnd(path), result) << input;
    EXPECT_EQ(path, trimmed);
  }
  for (const auto& [base, component, joined, result] : {std::tuple{"/a/", "/b", "/a/b", true},
                                                        {"/a", "b/c", "/a/b/c", true},
                                                        {"/a", "//", "/a/", true},
                                                        {"/a", "", "/a", false},
                                                        {"", "b", "", false}}) {
    std::string path = base;
    EXPECT_EQ(FileUtils::AppendPath(path, component), result) << base << " + " << component;
    EXPECT_EQ(path, joined);
  }
  for (const auto& [input, parent] : {std::pair{"/a/b", "/a"},
                                      {"name", "."},
                                      {"/a", "/"},
                                      {"/", "/"},
                                      {"/a/b/", "/a"},
                                      {"/a//b//", "/a"},
                                      {"//a", "/"}}) {
    std::string path = input;
    EXPECT_TRUE(FileUtils::GetParentDirectory(path));
    EXPECT_EQ(path, parent) << input;
  }
  std::string name = "kept";
  EXPECT_TRUE(FileUtils::GetFileNameFromPath("no-separator", name));
  EXPECT_EQ(name, "kept");
  EXPECT_TRUE(FileUtils::GetFileNameFromPath("/a/b.txt", name));
  EXPECT_EQ(name, "b.txt");

  for (const auto& [input, standard] : {std::pair{"\\a\\.\\b\\..\\c\\", "/a/c"},
                                        {"C:\\a\\..", "C:/a/.."},
                                        {"/a//b/./../c", "/a/c"},
                                        {"/..", "/"},
                                        {"a/../b", "a/../b"}}) {
    std::string path = input;
    EXPECT_TRUE(FileUtils::ConvertPathToOSPath(path));
    EXPECT_EQ(path, standard) << input;
  }
}

TEST(FilePathTextTest, ExtensionsAndRelativePathsGoByWholeComponents) {
  for (const auto& [path, renamed] : {std::pair{"/x.d/file", "/x.d/file.log"},
                                      {"/x.d/file.txt", "/x.d/file.log"},
                                      {"file.tar.gz", "file.tar.log"},
                                      {"file", "file.log"}}) {
    EXPECT_EQ(FileUtils::RenameExtension(path, ".log"), renamed) << path;
  }
  for (const auto& [base, path, relative] : {std::tuple{"/A/b", "/a/B/c.txt", "c.txt"},
                                             {"/a", "/b/c", ""},
                                             {"/a/b", "/a/bc/d", ""},
                                             {"/a/b/", "/a/b//c", "c"},
                                             {"\\a\\b", "/a/b/c/d", "c/d"},
                                             {"/a/b", "/a/b", ""},
                                             {"/a/b/c", "/a/b", ""}}) {
    EXPECT_EQ(FileUtils::GetRelativePath(base, path), relative) << base << " " << path;
  }
}

TEST_F(FilePathsTest, ATakenNameIsNumbered) {
  const std::string reports = folder("reports");
  EXPECT_EQ(FileUtils::GetUniquifiedFileInDirectory(reports, "report.txt"), reports + "/report.txt");
  sandbox.writeFile("reports/report.txt", "");
  sandbox.writeFile("reports/report(1).txt", "");
  sandbox.writeFile("reports/.profile", "");
  EXPECT_EQ(FileUtils::GetUniquifiedFileInDirectory(reports, "report.txt"), reports + "/report(2).txt");
  EXPECT_EQ(FileUtils::GetUniquifiedFileInDirectory(reports, ".profile"), reports + "/(1).profile");
}

TEST_F(FilePathsTest, LinksAboveOrAtThePathAreFound) {
  const std::string real = folder("real");
  sandbox.writeFile("real/file", "x");
  fs::create_directory_symlink(real, sandbox.path("linked"));
  fs::create_symlink(real + "/file", sandbox.path("real/link"));

  EXPECT_EQ(FileUtils::CheckFileType(sandbox.path("linked/file"), true), FileUtils::kParentIsLink);
  EXPECT_EQ(FileUtils::CheckFileType(sandbox.path("linked/file"), false), FileUtils::kOrdinary);
  EXPECT_EQ(FileUtils::CheckFileType(sandbox.path("real/link"), false), FileUtils::kPathIsLink);
  EXPECT_EQ(FileUtils::CheckFileType(sandbox.path("real/file"), true), FileUtils::kOrdinary);
  EXPECT_EQ(FileUtils::CheckFileType(sandbox.path("real/missing/deeper"), true), FileUtils::kOrdinary);
}

TEST_F(FilePathsTest, EnumerationsFollowTheirRules) {
  const std::string top = folder("top");
  for (const char* file : {"top/a.txt", "top/.txt", "top/a.TXT", "top/sub/b.txt", "top/sub/deep/c.log"}) {
    sandbox.writeFile(file, "");
  }
  folder("top/dir.txt");
  fs::create_directory_symlink(top + "/sub", top + "/linked");

  std::vector<std::string> paths = {"kept"};
  EXPECT_TRUE(FileUtils::GetFilePathsAtPath(top, paths, false));
  EXPECT_THAT(paths, UnorderedElementsAreArray(
                         std::vector<std::string>{"kept", top + "/a.txt", top + "/.txt", top + "/a.TXT"}));

  paths.clear();
  EXPECT_TRUE(FileUtils::GetFilePathsAtPath(top, paths, true));
  EXPECT_THAT(paths, UnorderedElementsAreArray(std::vector<std::string>{
                         top + "/a.txt", top + "/.txt", top + "/a.TXT", top + "/sub", top + "/sub/b.txt",
                         top + "/sub/deep", top + "/sub/deep/c.log", top + "/dir.txt", top + "/linked"}));

  paths.clear();
  EXPECT_TRUE(FileUtils::GetDirectoryPathsAtPath(top, paths));
  EXPECT_THAT(paths,
              UnorderedElementsAreArray(std::vector<std::string>{top + "/sub", top + "/dir.txt", top + "/linked"}));

  paths.clear();
  EXPECT_TRUE(FileUtils::GetFilePathsWithExtensionAtPath(top, "txt", paths, false));
  EXPECT_THAT(paths, UnorderedElementsAreArray(std::vector<std::string>{top + "/a.txt"}));
  paths.clear();
  EXPECT_TRUE(FileUtils::GetFilePathsWithExtensionAtPath(top, ".txt", paths, true));
  EXPECT_THAT(
      paths, UnorderedElementsAreArray(std::vector<std::string>{top + "/a.txt", top + "/sub/b.txt", top + "/dir.txt"}));

  paths.clear();
  EXPECT_TRUE(FileUtils::GetFilePathsAtPath(sandbox.path("missing"), paths, true));
  EXPECT_TRUE(paths.empty());
}

TEST_F(FilePathsTest, EmptinessSizesAndPermissions) {
  const std::string store = folder("store");
  sandbox.writeFile("store/.DS_Store", "x");
  EXPECT_TRUE(FileUtils::isDirectoryEmpty(store));
  EXPECT_TRUE(FileUtils::isDirectoryEmpty(folder("empty")));
  sandbox.writeFile("store/other", "12345");
  EXPECT_FALSE(FileUtils::isDirectoryEmpty(store));
  EXPECT_FALSE(FileUtils::isDirectoryEmpty(sandbox.path("missing")));
  EXPECT_FALSE(FileUtils::isDirectoryEmpty(store + "/other"));
  EXPECT_FALSE(FileUtils::isDirectoryEmpty(""));

  std::uint64_t size = 99;
  EXPECT_TRUE(FileUtils::GetFileSize(store + "/other", size));
  EXPECT_EQ(size, 5u);
  EXPECT_FALSE(FileUtils::GetFileSize(store + "/missing", size));
  EXPECT_EQ(size, 0u);

  ASSERT_EQ(::chmod((store + "/other").c_str(), 0755), 0);
  std::string permissions;
  EXPECT_TRUE(FileUtils::GetPermissionsOfFileAtPath(store + "/other", permissions));
  EXPECT_EQ(permissions, "493");
  EXPECT_FALSE(FileUtils::GetPermissionsOfFileAtPath("", permissions));

  bool isDirectory = false;
  EXPECT_TRUE(FileUtils::PathExists(store, isDirectory));
  EXPECT_TRUE(isDirectory);
  EXPECT_FALSE(FileUtils::PathExists(store + "/missing", isDirectory));
  EXPECT_FALSE(isDirectory);
}

TEST_F(FilePathsTest, TextIsReadAsUtf8OrConvertedFromWhatItShows) {
  for (const auto& [bytes, text] : {std::pair<std::string, std::string>{"Gr\xC3\xBC\xC3\x9F"
                                                                        "e",
                                                                        "Grüße"},
                                    {"Gr\xFC\xDF"
                                     "e",
                                     "Grüße"},
                                    {std::string("\xFF\xFEG\0\xFC\0=\xD8\x00\xDE", 10), "Gü😀"},
                                    {std::string("\xFE\xFF\0G\0\xFC", 6), "Gü"}}) {
    const std::string path = sandbox.writeFile("text", bytes);
    std::string content = "old";
    EXPECT_TRUE(FileUtils::LoadContentOfFileAtPath(path, content));
    EXPECT_EQ(content, text);
  }
  std::string content = "kept";
  EXPECT_FALSE(FileUtils::LoadContentOfFileAtPath(sandbox.path("missing"), content));
  EXPECT_EQ(content, "kept");

  const std::string path = sandbox.writeFile("bytes", std::string("a\0bc", 4));
  std::vector<unsigned char> bytes = {9};
  EXPECT_TRUE(FileUtils::LoadContentOfFileAtPath(path, bytes));
  EXPECT_EQ(bytes, (std::vector<unsigned char>{'a', 0, 'b', 'c'}));
  EXPECT_TRUE(FileUtils::LoadContentOfFileAtPath(path, 2, bytes));
  EXPECT_EQ(bytes, (std::vector<unsigned char>{'a', 0}));
  EXPECT_TRUE(FileUtils::LoadContentOfFileAtPath(sandbox.writeFile("none", ""), bytes));
  EXPECT_TRUE(bytes.empty());
  EXPECT_FALSE(FileUtils::LoadContentOfFileAtPath(sandbox.path("missing"), bytes));
  const std::string fifo = sandbox.path("fifo");
  hostile::makeFifo(fifo);
  EXPECT_TRUE(hostile::endsDespiteFifo(
      [&] {
        EXPECT_FALSE(FileUtils::LoadContentOfFileAtPath(fifo, bytes));
        EXPECT_FALSE(FileUtils::LoadContentOfFileAtPath(fifo, content));
      },
      fifo));

  // A file of 2 GiB or more cannot be read whole, though its start can.
  const std::string large = sandbox.writeFile("large", "head");
  ASSERT_EQ(::truncate(large.c_str(), off_t{1} << 31), 0);
  EXPECT_FALSE(FileUtils::LoadContentOfFileAtPath(large, bytes));
  EXPECT_TRUE(FileUtils::LoadContentOfFileAtPath(large, 4, bytes));
  EXPECT_EQ(bytes, (std::vector<unsigned char>{'h', 'e', 'a', 'd'}));
}

TEST_F(FilePathsTest, VolumesAreFoundFromTheNearestExistingFolder) {
  EXPECT_TRUE(FileUtils::IsVolumeRoot("/"));
  EXPECT_TRUE(FileUtils::IsVolumeRoot("/proc"));
  EXPECT_FALSE(FileUtils::IsVolumeRoot("/proc/"));
  EXPECT_FALSE(FileUtils::IsVolumeRoot(sandbox.root()));
  EXPECT_FALSE(FileUtils::IsVolumeRoot("relative"));

  std::string ofRoot;
  std::string ofMissing = "kept";
  EXPECT_TRUE(FileUtils::GetVolumeNameOfPath(sandbox.root(), ofRoot));
  EXPECT_FALSE(ofRoot.empty());
  EXPECT_TRUE(FileUtils::GetVolumeNameOfPath(sandbox.path("missing/deeper"), ofMissing));
  EXPECT_EQ(ofMissing, ofRoot);
  EXPECT_FALSE(FileUtils::GetVolumeNameOfPath("", ofMissing));

  bool caseSensitive = false;
  EXPECT_TRUE(FileUtils::isDriveCaseSensitive(sandbox.root(), caseSensitive));
  EXPECT_TRUE(caseSensitive);
  EXPECT_FALSE(FileUtils::isDriveCaseSensitive(sandbox.path("missing"), caseSensitive));
  // Local file systems with names such as "proc" or "tmpfs" are no network drives.
  for (const std::string& path : {sandbox.root(), std::string("/proc"), std::string("/dev/shm"), std::string("")}) {
    EXPECT_FALSE(FileUtils::isPathANetworkDrive(path)) << path;
  }
}

TEST_F(FilePathsTest, BundlesNameTheirProgramAndVersion) {
  const std::string app = folder("Applications/Tool.app");
  sandbox.writeFile("Applications/Tool.app/Contents/Info.plist", R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>CFBundleExecutable</key><string>Tool</string>
  <key>CFBundleShortVersionString</key><string>5.3.1</string>
</dict></plist>)");
  std::string value;
  EXPECT_TRUE(FileUtils::getApplicationVersion(app, value));
  EXPECT_EQ(value, "5.3.1");
  EXPECT_TRUE(FileUtils::GetBundleExecutablePath(app, value));
  EXPECT_EQ(value, app + "/Contents/MacOS/Tool");

  value = "kept";
  const std::string bare = folder("Applications/Bare.app");
  EXPECT_FALSE(FileUtils::getApplicationVersion(bare, value));
  EXPECT_FALSE(FileUtils::getApplicationVersion("", value));
  sandbox.writeFile("Applications/Bare.app/Contents/Info.plist", "not a property list");
  EXPECT_FALSE(FileUtils::getApplicationVersion(bare, value));
  EXPECT_FALSE(FileUtils::GetBundleExecutablePath(bare, value));
  EXPECT_FALSE(FileUtils::GetBundleExecutablePath(sandbox.path("missing.app"), value));
  EXPECT_EQ(value, "kept");
}

}  // namespace
