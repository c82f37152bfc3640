#include <pwd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>

#include "include/vesk_native.h"
#include "os/Descriptor.h"
#include "os/Root.h"
#include "tests/prefstore/StoreFixture.h"

namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::UnorderedElementsAre;

class NativeUtilsTest : public StoreFixture {
protected:
  std::string folder(const std::string& relative) {
    const std::string path = sandbox.path(relative);
    fs::create_directories(path);
    return path;
  }
};

TEST_F(NativeUtilsTest, HexIsUpperCaseBothWays) {
  const unsigned char bytes[] = {0x00, 0xAB, 0x7F};
  char hex[7];
  EXPECT_TRUE(utilCharStr2HexStr(bytes, hex, 3));
  EXPECT_STREQ(hex, "00AB7F");
  unsigned char back[3] = {1, 1, 1};
  utilHexStr2CharStr(hex, back, 3);
  EXPECT_EQ(std::memcmp(back, bytes, 3), 0);
  for (const auto& [text, value] : {std::pair{"ab", 0}, {"5g", 5}, {"FF", 255}}) {
    unsigned char out = 1;
    utilHex2Char(text, out);
    EXPECT_EQ(out, value) << text;
  }
}

TEST_F(NativeUtilsTest, Base64StopsAtTheFirstZeroByteAndRefusesIncompleteGroups) {
  std::string out = ">";
  EXPECT_TRUE(utilEncodeDataInBase64("abc", 3, out));
  EXPECT_EQ(out, ">YWJj");
  out.clear();
  EXPECT_TRUE(utilEncodeDataInBase64("a\0c", 3, out));
  EXPECT_EQ(out, "YQ==");
  EXPECT_FALSE(utilEncodeDataInBase64("abc", 0, out));

  std::string decoded = "unchanged";
  EXPECT_TRUE(utilDecodeBase64Data("YWJj", 4, decoded));
  EXPECT_EQ(decoded, "abc");
  decoded = "unchanged";
  EXPECT_FALSE(utilDecodeBase64Data("YWJ", 3, decoded));
  EXPECT_EQ(decoded, "unchanged");
}

TEST_F(NativeUtilsTest, TextsCopyMergeAndCompareAsCDoes) {
  char small[4];
  EXPECT_FALSE(utilStrCpy(small, 4, "abcd", 4));
  EXPECT_STREQ(small, "abc");
  EXPECT_TRUE(utilStrCpy(small, 4, "abc", 3));
  EXPECT_FALSE(utilStrCpy(nullptr, 4, "abc", 3));

  std::vector<std::string> target{"a"};
  std::vector<std::string> source{"b", "a", "b"};
  EXPECT_TRUE(mergeStringLists(target, source));
  EXPECT_THAT(target, ElementsAre("a", "b"));
  std::vector<std::string> none;
  EXPECT_FALSE(mergeStringLists(target, none));

  for (const auto& [path, parent] : {std::pair{"/a/b/", "/a"}, {"/a", "/"}, {"/", "/"}, {"name", ""}, {"a//b", "a"}}) {
    std::string value = path;
    EXPECT_TRUE(utilRemoveFileSpec(value));
    EXPECT_EQ(value, parent) << path;
  }
}

TEST_F(NativeUtilsTest, NumbersBecomeTheirDecimalText) {
  std::string text;
  EXPECT_TRUE(utilGetNativeStringFromInt(-42, text));
  EXPECT_EQ(text, "-42");
  EXPECT_TRUE(utilGetNativeStringFromLong(2147483648L, text));
  EXPECT_EQ(text, "2147483648");
  EXPECT_TRUE(utilGetStringFromLongLong(-9007199254740993LL, text));
  EXPECT_EQ(text, "-9007199254740993");
  EXPECT_EQ(utilGetIntFromString("17 apples"), 17);
}

TEST_F(NativeUtilsTest, OnlyTheEffectiveUserZeroIsRoot) {
  EXPECT_EQ(utilIsUserRoot(), ::geteuid() == 0);
  if (::geteuid() != 0) GTEST_SKIP() << "another user needs a test that runs as root";
  const passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  const uid_t uid = nobody->pw_uid;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(::seteuid(uid) == 0 && !utilIsUserRoot() ? 0 : 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(NativeUtilsTest, FoldersAreMadeOnlyWhereNothingElseStands) {
  std::string deep = folder("base") + "/one/two/three";
  EXPECT_TRUE(utilCreateDirectoryPath(deep));
  EXPECT_TRUE(utilFolderExitsAtPath(deep));
  std::string file = sandbox.writeFile("plain", "x");
  EXPECT_FALSE(utilCreateDirectoryPath(file));
  EXPECT_FALSE(utilCreateDirectoryPathWithAttributes(file.c_str(), -1, -1, 0775));
  EXPECT_FALSE(utilCreateDirectoryPathWithAttributes((file + "/below").c_str(), -1, -1, 0775));
  EXPECT_TRUE(utilFileExitsAtPath(file));

  std::string missing = sandbox.path("missing");
  EXPECT_EQ(setFileAttributesToDefault(missing), 0);
  ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
  EXPECT_EQ(isFileReadOnly(file), 1);
  EXPECT_EQ(setFileAttributesToDefault(file), 0);
  EXPECT_EQ(isFileReadOnly(file), 0);
  EXPECT_EQ(isFileReadOnly(deep), -1);
}

TEST_F(NativeUtilsTest, TheDefaultModeGoesOnlyOnARegularFileOfTheCallersOwnAndNeverThroughALink) {
  const std::string target = sandbox.writeFile("target", "x");
  ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
  std::string link = sandbox.path("link");
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  std::string foreign = sandbox.writeFile("foreign", "x");
  ASSERT_EQ(::chmod(foreign.c_str(), 0600), 0);
  ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);

  for (std::string* path : {&link, &foreign}) {
    EXPECT_EQ(setFileAttributesToDefault(*path), -1) << *path;
    struct stat status {};
    ASSERT_EQ(::stat(path->c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u) << *path;
  }
}

TEST_F(NativeUtilsTest, ABackupTakesTheNextNumberAndRemovesOnlyTheFoldersOwnBackups) {
  const std::string parent = folder("A");
  for (const char* name : {"App", "App_bkp2", "App_bkp10", "Other/App_bkp1", "App_bkpX", "Application_bkp4"}) {
    fs::create_directories(parent + "/" + name);
  }
  std::string backup;
  ASSERT_TRUE(utilBackupFolderIfExits(parent + "/App", backup));
  EXPECT_EQ(backup, parent + "//App_bkp11");
  std::vector<std::string> names;
  EXPECT_TRUE(utilGetSubFolderList(parent, names));
  EXPECT_THAT(names, UnorderedElementsAre("App_bkp11", "Other", "App_bkpX", "Application_bkp4"));
  EXPECT_TRUE(fs::exists(parent + "/Other/App_bkp1"));

  EXPECT_TRUE(utilBackupFolderIfExits(parent + "/Nothing", backup));
  EXPECT_EQ(backup, "");

  // The same through the library's exports, from another program.
  fs::create_directories(parent + "/App");
  EXPECT_EQ(client({"backup", parent + "/App"}), parent + "//App_bkp12");
}

TEST_F(NativeUtilsTest, ARestoreWithoutItsBackupLeavesTheFolderAlone) {
  const std::string kept = folder("B/App");
  sandbox.writeFile("B/App/file", "x");
  EXPECT_FALSE(utilRestoreFolder(sandbox.path("B/App_bkp1"), kept));
  EXPECT_TRUE(fs::exists(kept + "/file"));

  const std::string backup = folder("B/App_bkp2");
  EXPECT_TRUE(utilRestoreFolder(backup, kept));
  EXPECT_FALSE(fs::exists(kept + "/file"));
  EXPECT_FALSE(fs::exists(backup));
}

TEST_F(NativeUtilsTest, CopyingAFileIntoItsOwnFolderKeepsIt) {
  const std::string file = sandbox.writeFile("C/data.txt", "content");
  EXPECT_TRUE(utilCopySrcFileToDstFolder(file, sandbox.path("C")));
  EXPECT_EQ(os::readFile(file), "content");
  EXPECT_TRUE(utilCopySrcFileToDstFolder(file, folder("D")));
  EXPECT_EQ(os::readFile(sandbox.path("D/data.txt")), "content");
  EXPECT_FALSE(utilCopySrcFileToDstFolder(sandbox.path("C/none"), sandbox.path("D")));
}

TEST_F(NativeUtilsTest, ALinkTakesThePlaceOfTheNameWithoutItsExtension) {
  const std::string target = folder("Real");
  folder("B/Tool");
  sandbox.writeFile("B/Tool/old", "x");
  ASSERT_TRUE(utilCreateSymlinkFromPathToPath(target, sandbox.path("B/Tool.app")));
  EXPECT_EQ(fs::read_symlink(sandbox.path("B/Tool")), target);
  std::vector<std::string> names;
  utilGetSubFolderList(sandbox.path("B"), names);
  EXPECT_THAT(names, ElementsAre("Tool"));
}

TEST_F(NativeUtilsTest, OwnershipThatCannotBeChangedIsAFailure) {
  const std::string tree = folder("G/sub");
  sandbox.writeFile("G/sub/file", "x");
  EXPECT_EQ(client({"chown", sandbox.path("G")}), "true");

  // Only root may give files to root.
  ASSERT_EQ(::chmod(sandbox.root().c_str(), 0755), 0);
  ASSERT_EQ(::chown(tree.c_str(), 65534, 65534), 0);
  EXPECT_EQ(client({"--as", "nobody", "chown", sandbox.path("G")}), "false");
}

TEST_F(NativeUtilsTest, TheSelfPathAndNameAreThoseOfTheHostsBundle) {
  const std::string program = fs::path(fs::read_symlink("/proc/self/exe")).filename();
  // A bundle gives its folder and its own name; a program outside any bundle is itself the application.
  for (const auto& [bundle, self, name] :
       {std::tuple{sandbox.path("Applications/Host.app"), sandbox.path("Applications"), std::string("Host.app")},
        {sandbox.path("bin"), sandbox.path("bin"), program}}) {
    sandbox.setSetting("mainBundle", bundle);
    std::string path;
    std::string application;
    EXPECT_TRUE(utilGetSelfPath(path));
    EXPECT_EQ(path, self);
    EXPECT_TRUE(utilGetApplicationName(application));
    EXPECT_EQ(application, name);
  }
#if defined(__x86_64__)
  EXPECT_TRUE(utilIs64Bit());
#endif
}

TEST_F(NativeUtilsTest, ABaseNameIsTheLastComponentWithoutTrailingSeparators) {
  for (const auto& [path, name] :
       {std::pair{"/a/b.txt", "b.txt"}, {"/a/b/", "b"}, {"b", "b"}, {"/", "/"}, {"//a//", "a"}}) {
    std::string out;
    EXPECT_TRUE(utilGetFilePathBaseName(path, out)) << path;
    EXPECT_EQ(out, name) << path;
  }
  std::string out = "kept";
  EXPECT_FALSE(utilGetFilePathBaseName("", out));
  EXPECT_EQ(out, "kept");
}

TEST_F(NativeUtilsTest, AFolderWithOnlyAHiddenFileIsNotEmpty) {
  const std::string path = folder("E");
  sandbox.writeFile("E/.hidden", "");
  EXPECT_FALSE(utilDeleteFolderIfEmpty(path));
  EXPECT_TRUE(log.lines().empty());  // the store logs to its own file
  fs::remove(path + "/.hidden");
  EXPECT_TRUE(utilDeleteFolderIfEmpty(path));
  EXPECT_FALSE(fs::exists(path));
  // A folder that is not there cannot be deleted; an empty path asks for nothing.
  EXPECT_FALSE(utilDeleteFolder(path));
  EXPECT_TRUE(utilDeleteFolder(""));
}

TEST_F(NativeUtilsTest, Base64FilesAndTemporaryItems) {
  std::string dir = sandbox.path("F");
  std::string written;
  ASSERT_TRUE(utilCreateTempFileAtFolderWithBase64Data("YWJj", 0, dir, "", written));
  EXPECT_EQ(fs::path(written).filename().string().size(), 36u);
  EXPECT_EQ(os::readFile(written), "abc");
  std::string encoded;
  EXPECT_TRUE(utilGetDataFromFileAndEncodeBase64(written, encoded));
  EXPECT_EQ(encoded, "YWJj");
  std::string temporary;
  ASSERT_TRUE(utilCreateAndGetTempFolderPath(temporary));
  EXPECT_TRUE(temporary.starts_with(os::temporaryFolder() + "/"));
  EXPECT_TRUE(utilFolderExitsAtPath(temporary));
}

TEST_F(NativeUtilsTest, AVolumeIsFoundFromAPathNotYetThere) {
  std::string mount;
  ASSERT_TRUE(util_getVolumePath(sandbox.path("not/yet/there"), mount));
  std::string direct;
  ASSERT_TRUE(util_getVolumePath(sandbox.root(), direct));
  EXPECT_EQ(mount, direct);
  EXPECT_FALSE(util_getVolumePath("relative", mount));
  bool caseSensitive = false;
  EXPECT_TRUE(utilIsDriveCaseSensitive(sandbox.root(), caseSensitive));
}

TEST_F(NativeUtilsTest, VersionsAreReadAndComparedFieldByField) {
  os_version version;
  for (const auto& [text, major, minor, bugFix] :
       {std::tuple{"10.15", 10, 15, 0}, {"11.2.3.4", 11, 2, 3}, {"7", 7, 0, 0}}) {
    EXPECT_TRUE(utilGetOSVersionFromOSVersionString(text, version));
    EXPECT_EQ(version.major, major);
    EXPECT_EQ(version.minor, minor);
    EXPECT_EQ(version.bugFix, bugFix);
  }
  os_version current;
  sandbox.setSetting("osVersion", "11.2.3");
  ASSERT_TRUE(utilGetCurrentOSVersion(current));
  EXPECT_EQ(current.major * 10000 + current.minor * 100 + current.bugFix, 110203);
  os_version older{10, 15, 7};
  os_version newer{11, 0, 0};
  EXPECT_EQ(utilCompareOSVersion(older, newer), -1);
  EXPECT_EQ(utilCompareOSVersion(newer, older), 1);
  EXPECT_EQ(utilCompareOSVersion(older, older), 0);
}

TEST_F(NativeUtilsTest, AProcessGivesItsExitStatusWhenWaitedFor) {
  const std::string script = sandbox.writeFile("bin/three", "#!/bin/sh\nexit 3\n");
  ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
  unsigned long second = 9;
  unsigned long status = 9;
  EXPECT_TRUE(utilCreateProcessWithReturnCode(script, {}, second, true, status));
  EXPECT_EQ(status, 3u);
  EXPECT_TRUE(utilCreateProcessWithReturnCode(script, {}, second, false, status));
  EXPECT_EQ(second, 0u);
  EXPECT_EQ(status, 0u);
  EXPECT_FALSE(utilCreateProcessWithReturnCode(sandbox.path("bin/none"), {}, second, true, status));
}

TEST_F(NativeUtilsTest, TheUpdateNotifierIsClosedByNotificationOrKilled) {
  EXPECT_TRUE(utilCloseAllNotificationWorkflows());  // nobody holds the semaphore

  const std::string notifier = sandbox.install("grindle-notifier", "Applications/Grindle Updates Notifier");
  os::Clock::setSpeed(20);  // a deaf one is waited for 30 s
  for (const char* mode : {"listening", "deaf"}) {
    const os::Descriptor output(::memfd_create("notifier", 0));
    auto process = os::ChildProcess::start({notifier, {mode}}, {-1, output.get(), -1});
    ASSERT_TRUE(process);
    ASSERT_TRUE(eventually([&] { return os::readFile("/proc/self/fd/" + std::to_string(output.get())) == "ready\n"; }));
    EXPECT_TRUE(utilCloseAllNotificationWorkflows()) << mode;
    EXPECT_EQ(process->wait(os::Clock::after(5s)), std::string(mode) == "deaf" ? 128 + SIGKILL : 0) << mode;
  }
}

}  // namespace
