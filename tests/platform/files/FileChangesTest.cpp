/*
 * Makes files, folders and links in the sandbox, lets FileUtils change them, and looks at the disk
 * as well as at the returned bool and the log. Many cases turn on links: a change applies to the
 * link at a path, and what it points at must stay as it was. The helpers for presence, mode, time
 * and attributes therefore use calls that do not follow a link. Other cases cover merging copies,
 * inherited owners, hidden folders and the program that opens a folder.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>

#include "os/FileContents.h"
#include "os/HiddenItems.h"
#include "platform/files/FileUtils.h"
#include "tests/support/RootTest.h"

namespace {

namespace fs = std::filesystem;
using TamselUtils::FileUtils;

std::string contentOf(const std::string& path) {
  // "<missing>" keeps an absent file apart from an empty one and gives a readable mismatch instead
  // of a crash.
  return os::readFile(path).value_or("<missing>");
}

bool isThere(const std::string& path) {
  std::error_code ignored;
  // A dangling link counts as there. So does a path whose state cannot be read, because its type
  // is then something other than not_found.
  return fs::symlink_status(path, ignored).type() != fs::file_type::not_found;
}

mode_t modeOf(const std::string& path) {
  struct stat item {};
  EXPECT_EQ(::lstat(path.c_str(), &item), 0) << path;
  // ALLPERMS keeps the permission, set-id and sticky bits and drops the file type. After a failed
  // lstat the zeroed struct gives 0, with the failure already recorded.
  return item.st_mode & ALLPERMS;
}

class FileChangesTest : public RootTest {};

TEST_F(FileChangesTest, DeletingALinkRemovesTheLinkAndNeverItsTarget) {
  const std::string target = sandbox.writeFile("target", "kept");
  fs::create_symlink(target, sandbox.path("link"));
  // Nothing is ever at "gone", so a delete that asked whether the target exists would find nothing
  // to do and leave the link.
  fs::create_symlink(sandbox.path("gone"), sandbox.path("dangling"));

  for (const std::string name : {"link", "dangling"}) {
    EXPECT_TRUE(FileUtils::DeleteFileAtPath(sandbox.path(name))) << name;
    EXPECT_FALSE(isThere(sandbox.path(name))) << name;
  }
  EXPECT_EQ(contentOf(target), "kept");
  EXPECT_TRUE(FileUtils::DeleteFileAtPath(sandbox.path("missing")));
  // A regular file stands where the path needs a folder, so nothing can be there; like a missing
  // path, that counts as deleted.
  EXPECT_TRUE(FileUtils::DeleteFileAtPath(target + "/below-a-file"));
  EXPECT_TRUE(FileUtils::DeleteFileAtPath(target));
  EXPECT_FALSE(isThere(target));

  fs::create_directories(sandbox.path("full/inside"));
  EXPECT_FALSE(FileUtils::DeleteFileAtPath(sandbox.path("full")));
}

TEST_F(FileChangesTest, WritingRefusesLinkedFoldersAndReplacesALinkAtThePath) {
  fs::create_directories(sandbox.path("real"));
  fs::create_directory_symlink(sandbox.path("real"), sandbox.path("linked"));
  const std::string target = sandbox.writeFile("target", "kept");
  fs::create_symlink(target, sandbox.path("real/link"));

  // By default a link among the parent folders stops the write; the last argument set to true lets
  // it through.
  EXPECT_FALSE(FileUtils::CreateFileWithContentAtPath(sandbox.path("linked/file"), "x"));
  EXPECT_FALSE(isThere(sandbox.path("real/file")));
  EXPECT_TRUE(FileUtils::CreateFileWithContentAtPath(sandbox.path("linked/file"), "x", nullptr, true));
  EXPECT_EQ(contentOf(sandbox.path("real/file")), "x");

  // The link at the path itself gives way to a new regular file; writing through it would have
  // changed the target.
  EXPECT_TRUE(FileUtils::CreateFileWithContentAtPath(sandbox.path("real/link"), "new"));
  EXPECT_EQ(fs::symlink_status(sandbox.path("real/link")).type(), fs::file_type::regular);
  EXPECT_EQ(contentOf(sandbox.path("real/link")), "new");
  EXPECT_EQ(contentOf(target), "kept");
  EXPECT_FALSE(FileUtils::CreateFileWithContentAtPath("", "x"));
}

TEST_F(FileChangesTest, CopiesReplaceInOneStepAndSurviveACopyOntoThemselves) {
  const std::string source = sandbox.writeFile("source", "new");
  const std::string destination = sandbox.writeFile("destination", "old");

  EXPECT_FALSE(FileUtils::CopyFileFromSourceToDestination(source, destination, false));
  EXPECT_EQ(contentOf(destination), "old");
  EXPECT_TRUE(log.contains("Error Failed to copy src file '" + source + "' to dst file '" + destination + "'."));

  EXPECT_TRUE(FileUtils::CopyFileFromSourceToDestination(source, destination, true));
  EXPECT_EQ(contentOf(destination), "new");
  // Opening the destination for writing first would empty the source here.
  EXPECT_TRUE(FileUtils::CopyFileFromSourceToDestination(source, source, true));
  EXPECT_EQ(contentOf(source), "new");

  // A copy that fails leaves the old file in place.
  EXPECT_FALSE(FileUtils::CopyFileFromSourceToDestination(sandbox.path("missing"), destination, true));
  EXPECT_EQ(contentOf(destination), "new");

  EXPECT_TRUE(FileUtils::CopyFileFromSourceToDestination(source, sandbox.path("made/for/it"), false));
  EXPECT_EQ(contentOf(sandbox.path("made/for/it")), "new");
  EXPECT_TRUE(FileUtils::CopyFileToDirectory(source, sandbox.path("into"), false));
  EXPECT_EQ(contentOf(sandbox.path("into/source")), "new");
  EXPECT_FALSE(FileUtils::CopyFileToDirectory("source", sandbox.path("into"), true));

  sandbox.writeFile("tree/a/file", "1");
  fs::create_symlink("file", sandbox.path("tree/a/link"));
  EXPECT_TRUE(FileUtils::CopyFileFromSourceToDestination(sandbox.path("tree"), sandbox.path("copy"), true));
  EXPECT_EQ(contentOf(sandbox.path("copy/a/file")), "1");
  EXPECT_EQ(fs::read_symlink(sandbox.path("copy/a/link")), "file");
  // No half-made copy may stay behind under a name with ".copy" in it. The folder "copy" made
  // above does not match, having no dot.
  for (const auto& entry : fs::directory_iterator(sandbox.root())) {
    EXPECT_THAT(entry.path().filename().string(), testing::Not(testing::HasSubstr(".copy")));
  }
}

TEST_F(FileChangesTest, FolderTreesAreCopiedIntoTheDestination) {
  sandbox.writeFile("tree/a/file", "1");
  fs::create_symlink("file", sandbox.path("tree/a/link"));
  sandbox.writeFile("merged/a/file", "old");
  sandbox.writeFile("merged/other", "2");

  // Merges into the folder that is there: a/file is replaced, "other" stays.
  EXPECT_TRUE(FileUtils::utilCopySrcFolderToDstFolder(sandbox.path("tree"), sandbox.path("merged")));
  EXPECT_EQ(contentOf(sandbox.path("merged/a/file")), "1");
  EXPECT_EQ(contentOf(sandbox.path("merged/other")), "2");
  EXPECT_EQ(fs::read_symlink(sandbox.path("merged/a/link")), "file");
  EXPECT_FALSE(FileUtils::utilCopySrcFolderToDstFolder(sandbox.path("tree/a/file"), sandbox.path("x")));
  EXPECT_FALSE(isThere(sandbox.path("x")));
}

// An item that cannot be copied fails the whole copy, whoever runs it: special files are not copied.
TEST_F(FileChangesTest, AFolderCopyWithAnItemThatCannotBeCopiedFails) {
  sandbox.writeFile("tree/a/file", "1");
  ASSERT_EQ(::mkfifo(sandbox.path("tree/a/pipe").c_str(), 0600), 0);
  sandbox.writeFile("tree/b/file", "2");
  // Whether tree/b arrives is left open, since the order in which a folder lists its entries is
  // not fixed.
  EXPECT_FALSE(FileUtils::utilCopySrcFolderToDstFolder(sandbox.path("tree"), sandbox.path("copy")));
  EXPECT_FALSE(isThere(sandbox.path("copy/a/pipe")));
}

std::string attributeOf(const std::string& path, const char* name) {
  char value[64] = {};
  const ssize_t length = ::lgetxattr(path.c_str(), name, value, sizeof value);
  return length < 0 ? "<none>" : std::string(value, static_cast<std::size_t>(length));
}

time_t modifiedAt(const std::string& path) {
  struct stat item {};
  EXPECT_EQ(::lstat(path.c_str(), &item), 0) << path;
  return item.st_mtime;
}

TEST_F(FileChangesTest, AFolderCopyKeepsTimesAndAttributesButNotTheQuarantine) {
  const std::string file = sandbox.writeFile("tree/a/file", "1");
  // Some file systems keep no user attributes, and there the case could prove nothing.
  if (::lsetxattr(file.c_str(), "user.origin", "lab", 3, 0) != 0) GTEST_SKIP() << "no user attributes here";
  ASSERT_EQ(::lsetxattr(file.c_str(), "user.com.apple.quarantine", "0081;1", 6, 0), 0);
  ASSERT_EQ(::lsetxattr(sandbox.path("tree/a").c_str(), "user.folder", "kept", 4, 0), 0);
  ASSERT_EQ(::lsetxattr(sandbox.path("tree").c_str(), "user.top", "", 0, 0), 0);
  const timespec then[2] = {{1000000000, 0}, {1000000000, 0}};
  // Done after the files are made, as creating one would move its folder's time again. The copy
  // faces the same order: a folder's time holds only if it is set once the contents are written.
  for (const char* item : {"tree/a/file", "tree/a"}) {
    ASSERT_EQ(::utimensat(AT_FDCWD, sandbox.path(item).c_str(), then, 0), 0);
  }
  sandbox.writeFile("copy/other", "2");

  ASSERT_TRUE(FileUtils::utilCopySrcFolderToDstFolder(sandbox.path("tree"), sandbox.path("copy")));
  for (const char* item : {"copy/a/file", "copy/a"}) EXPECT_EQ(modifiedAt(sandbox.path(item)), 1000000000) << item;
  EXPECT_EQ(attributeOf(sandbox.path("copy/a/file"), "user.origin"), "lab");
  EXPECT_EQ(attributeOf(sandbox.path("copy/a"), "user.folder"), "kept");
  EXPECT_EQ(attributeOf(sandbox.path("copy"), "user.top"), "");
  EXPECT_EQ(attributeOf(sandbox.path("copy/a/file"), "user.com.apple.quarantine"), "<none>");
  EXPECT_EQ(contentOf(sandbox.path("copy/other")), "2");
}

TEST_F(FileChangesTest, ACopyOverAnEarlierOneReplacesItsLinksAndNeverWritesThroughThem) {
  sandbox.writeFile("tree/a/file", "1");
  fs::create_symlink("file", sandbox.path("tree/a/link"));
  sandbox.writeFile("tree/b/inner", "2");
  sandbox.writeFile("tree/c", "3");
  fs::create_symlink("a", sandbox.path("tree/d"));
  ASSERT_TRUE(FileUtils::utilCopySrcFolderToDstFolder(sandbox.path("tree"), sandbox.path("copy")));

  // The earlier copy went stale: each item is now of another kind, and two links lead outside it.
  const std::string outside = sandbox.writeFile("outside/victim", "untouched");
  // fs::remove takes a folder only when it is empty, hence the file first.
  fs::remove(sandbox.path("copy/b/inner"));
  fs::remove(sandbox.path("copy/b"));
  // A folder has become a link to a folder; following it would put "inner" into "outside".
  fs::create_symlink(sandbox.path("outside"), sandbox.path("copy/b"));
  fs::remove(sandbox.path("copy/c"));
  // A file has become a link to a file; writing through it would overwrite the victim.
  fs::create_symlink(outside, sandbox.path("copy/c"));
  fs::remove(sandbox.path("copy/d"));
  // A link has become a folder with a file in it, which has to be cleared away before the link can
  // be made again.
  sandbox.writeFile("copy/d/old", "4");
  sandbox.writeFile("tree/a/file", "5");

  EXPECT_TRUE(FileUtils::utilCopySrcFolderToDstFolder(sandbox.path("tree"), sandbox.path("copy")));
  EXPECT_EQ(contentOf(sandbox.path("copy/a/file")), "5");
  EXPECT_EQ(fs::read_symlink(sandbox.path("copy/a/link")), "file");
  // Asks about the item itself; without symlink_status a link to a folder would pass too.
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(sandbox.path("copy/b"))));
  EXPECT_EQ(contentOf(sandbox.path("copy/b/inner")), "2");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(sandbox.path("copy/c"))));
  EXPECT_EQ(contentOf(sandbox.path("copy/c")), "3");
  EXPECT_EQ(fs::read_symlink(sandbox.path("copy/d")), "a");
  EXPECT_EQ(contentOf(outside), "untouched");
  EXPECT_FALSE(isThere(sandbox.path("outside/inner")));
}

TEST_F(FileChangesTest, FoldersAreRemovedOnlyAsAsked) {
  sandbox.writeFile("full/file", "");
  fs::create_directories(sandbox.path("empty"));

  EXPECT_FALSE(FileUtils::DeleteDirectoryAtPath(sandbox.path("full"), false));
  EXPECT_TRUE(log.lines().empty());
  EXPECT_TRUE(isThere(sandbox.path("full/file")));
  EXPECT_TRUE(FileUtils::DeleteDirectoryAtPath(sandbox.path("empty"), false));
  EXPECT_FALSE(isThere(sandbox.path("empty")));
  EXPECT_TRUE(FileUtils::DeleteDirectoryAtPath(sandbox.path("full"), true, false, nullptr, true));
  EXPECT_FALSE(isThere(sandbox.path("full")));
  EXPECT_TRUE(log.contains("Successfully deleted directory from path: " + sandbox.path("full") + ". Recursive: 1"));

  EXPECT_FALSE(FileUtils::DeleteDirectoryAtPath("", true));
  // Unlike in DeleteFileAtPath, a missing path is a failure here.
  EXPECT_FALSE(FileUtils::DeleteDirectoryAtPath(sandbox.path("missing"), true));
  EXPECT_TRUE(log.contains("Failed to remove file. Error: "));

  // A link to a folder goes, and what it points at stays.
  sandbox.writeFile("real/file", "");
  fs::create_directory_symlink(sandbox.path("real"), sandbox.path("linked"));
  EXPECT_TRUE(FileUtils::DeleteDirectoryAtPath(sandbox.path("linked"), true));
  EXPECT_TRUE(isThere(sandbox.path("real/file")));
}

TEST_F(FileChangesTest, NewFoldersTakeTheModeAndOwnerOfTheNearestExistingOne) {
  const std::string base = sandbox.path("base");
  fs::create_directories(base);
  // Giving a folder to another user takes root, so the owner is checked in that case alone; for
  // other users the new folders would belong to the caller anyway.
  const bool isRoot = ::geteuid() == 0;
  if (isRoot) {
    ASSERT_EQ(::chown(base.c_str(), 65534, 65534), 0);
  }

  // The slash at the end must not count as a further folder. Two levels are missing, and the loop
  // below checks both, not just the last.
  EXPECT_TRUE(FileUtils::CreateDirectoryAtPathEx(base + "/a/b/", nullptr, true));
  for (const std::string& made : {base + "/a", base + "/a/b"}) {
    EXPECT_EQ(modeOf(made), 0775) << made;
    struct stat item {};
    ASSERT_EQ(::stat(made.c_str(), &item), 0);
    if (isRoot) {
      EXPECT_EQ(item.st_uid, 65534u) << made;
    }
  }
  // The folder reported is base, the nearest one that existed before the call.
  EXPECT_TRUE(log.contains(" shouldSetPermission is true, parent folder found  =  " + base + " "));
  EXPECT_TRUE(FileUtils::CreateDirectoryAtPathEx(base + "/a/b", nullptr, true));
  EXPECT_TRUE(FileUtils::CreateDirectoryAtPath(base + "/plain/x", false));
  EXPECT_TRUE(fs::is_directory(base + "/plain/x"));

  sandbox.writeFile("file", "");
  EXPECT_FALSE(FileUtils::CreateDirectoryAtPathEx(sandbox.path("file/below")));
  EXPECT_TRUE(log.contains("Failed to create directory at path ex " + sandbox.path("file/below") + " "));
  // Climbs to the first path that exists, whatever its kind: here a regular file.
  EXPECT_EQ(FileUtils::GetExistentParentDirectory(sandbox.path("file/below/deeper")), sandbox.path("file"));
  EXPECT_EQ(FileUtils::GetExistentParentDirectory(""), "");
}

TEST_F(FileChangesTest, HidingReportsWhetherItWorked) {
  const std::string folder = sandbox.path("folder");
  fs::create_directories(folder);
  EXPECT_TRUE(FileUtils::HideDirectoryAtPath(folder));
  EXPECT_TRUE(os::isHidden(folder));
  // Hiding twice, once with a slash at the end, must not need two steps back: the single call
  // below has to undo both.
  EXPECT_TRUE(FileUtils::HideDirectoryAtPath(folder + "/"));
  EXPECT_TRUE(FileUtils::UnHideDirectoryAtPath(folder));
  EXPECT_FALSE(os::isHidden(folder));

  EXPECT_FALSE(FileUtils::HideDirectoryAtPath(sandbox.writeFile("file", "")));
  EXPECT_TRUE(log.contains("Directory to open not present at location '" + sandbox.path("file") + "'"));

  // The list cannot be written where a folder stands in its place.
  fs::create_directories(sandbox.path(".hidden"));
  EXPECT_FALSE(FileUtils::HideDirectoryAtPath(folder));
  EXPECT_FALSE(os::isHidden(folder));
}

TEST_F(FileChangesTest, FilesWithAnExtensionGoExceptTheExcludedOnes) {
  for (const char* file : {"logs/a.log", "logs/sub/b.log", "logs/keep.log", "logs/c.txt"}) sandbox.writeFile(file, "");
  const std::string kept = sandbox.path("logs/keep.log");
  // The excluded paths arrive as one string. Here another path runs straight into the kept one
  // with no separator, and the kept one is still recognised.
  FileUtils::DeleteFilesWithExtension(sandbox.path("logs"), "log", "/elsewhere/x.log" + kept);

  EXPECT_TRUE(isThere(kept));
  EXPECT_TRUE(isThere(sandbox.path("logs/c.txt")));
  EXPECT_FALSE(isThere(sandbox.path("logs/a.log")));
  EXPECT_FALSE(isThere(sandbox.path("logs/sub/b.log")));
  EXPECT_TRUE(log.contains("Excluding File from delete : " + kept));
  EXPECT_TRUE(log.contains("Deleted File : " + sandbox.path("logs/a.log")));
}

TEST_F(FileChangesTest, RenamesModesAndTheWorkingFolder) {
  const std::string from = sandbox.writeFile("from", "x");
  EXPECT_TRUE(FileUtils::RenamePathToPath(from, sandbox.path("to")));
  EXPECT_EQ(contentOf(sandbox.path("to")), "x");
  std::multimap<std::string, std::string> unused;
  // The first rename moved this path away, so there is no source any more, which is the error 2 in
  // the log line.
  EXPECT_FALSE(FileUtils::RenamePathToPath(from, sandbox.path("to"), unused));
  EXPECT_TRUE(log.contains("Failed to rename Error code (2:No such file or directory) the directory from " + from +
                           " to " + sandbox.path("to") + "."));

  EXPECT_TRUE(FileUtils::SetMode(sandbox.path("to"), 0640));
  EXPECT_EQ(modeOf(sandbox.path("to")), 0640);
  EXPECT_FALSE(FileUtils::SetMode(from, 0640));

  // The working folder belongs to the whole process, so it is put back for the tests that follow;
  // the EXPECT checks in between do not return early.
  const fs::path before = fs::current_path();
  EXPECT_TRUE(FileUtils::SetWorkingDirectory(sandbox.root()));
  EXPECT_EQ(fs::current_path(), sandbox.root());
  EXPECT_FALSE(FileUtils::SetWorkingDirectory(from));
  fs::current_path(before);
  // Nothing is at this path any more, and the answer is still true.
  EXPECT_TRUE(FileUtils::FlushFileBuffers(from));
}

TEST_F(FileChangesTest, OpeningAFolderStartsTheOpenerOnIt) {
  const std::string opened = sandbox.path("opened");
  // The script writes to a ".part" name and moves it into place, so the wait below does not see a
  // half-written file.
  sandbox.writeFile("bin/opener",
                    "#!/bin/sh\necho \"$@\" > " + opened + ".part && mv " + opened + ".part " + opened + "\n");
  ASSERT_EQ(::chmod(sandbox.path("bin/opener").c_str(), 0755), 0);
  sandbox.setSetting("opener", sandbox.path("bin/opener"));

  EXPECT_FALSE(FileUtils::OpenDirectoryAtPath(sandbox.path("missing")));
  EXPECT_TRUE(log.contains("Directory to open not present at location '" + sandbox.path("missing") + "'"));
  EXPECT_TRUE(FileUtils::OpenDirectoryAtPath(sandbox.path("bin")));
  // The call can return before the opener has finished, so the result is waited for.
  ASSERT_TRUE(eventually([&] { return isThere(opened); }));
  EXPECT_EQ(contentOf(opened), "file://" + sandbox.path("bin") + "\n");

  // Characters that a URL gives a meaning of its own stay part of the folder's name.
  fs::remove(opened);
  // The earlier result is removed first, or the next wait would be met by it at once. In this name
  // # becomes %23, the space %20, % becomes %25 and ? becomes %3F; left as they are, # and ? would
  // end the path early.
  fs::create_directories(sandbox.path("C# 100%?"));
  EXPECT_TRUE(FileUtils::OpenDirectoryAtPath(sandbox.path("C# 100%?")));
  ASSERT_TRUE(eventually([&] { return isThere(opened); }));
  EXPECT_EQ(contentOf(opened), "file://" + sandbox.path("C%23%20100%25%3F") + "\n");
}

}  // namespace
