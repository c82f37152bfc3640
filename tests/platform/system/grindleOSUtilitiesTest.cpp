#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "os/FileContents.h"
#include "platform/system/grindleOSUtilities.h"
#include "tests/support/RootTest.h"

namespace fs = std::filesystem;

namespace {

class grindleOSUtilitiesTest : public RootTest {
protected:
  grindleOSUtilitiesTest() {
    sandbox.writeFile("src/Runnel.app/Contents/MacOS/Runnel", "launcher");
    ::chmod(sandbox.path("src/Runnel.app/Contents/MacOS/Runnel").c_str(), 0751);
    fs::create_symlink("MacOS/Runnel", sandbox.path("src/Runnel.app/Contents/Current"));
  }
  std::string source = sandbox.path("src/Runnel.app");
  std::string destination = sandbox.path("tmp/Runnel.app");
};

TEST_F(grindleOSUtilitiesTest, CopyingAnAppReplacesAnOldCopyUnlessItIsKept) {
  EXPECT_TRUE(grindleOSUtilities::utilCopyApp(source, destination, false));
  EXPECT_EQ(*os::readFile(destination + "/Contents/MacOS/Runnel"), "launcher");
  EXPECT_EQ(fs::status(destination + "/Contents/MacOS/Runnel").permissions(), fs::perms(0751));
  EXPECT_EQ(fs::read_symlink(destination + "/Contents/Current"), "MacOS/Runnel");

  sandbox.writeFile("tmp/Runnel.app/stale", "old");
  EXPECT_FALSE(grindleOSUtilities::utilCopyApp(source, destination, true));
  EXPECT_TRUE(fs::exists(destination + "/stale"));
  EXPECT_TRUE(grindleOSUtilities::utilCopyApp(source, destination, false));
  EXPECT_FALSE(fs::exists(destination + "/stale"));

  const std::string file = sandbox.writeFile("tmp/file", "x");
  EXPECT_FALSE(grindleOSUtilities::utilCopyApp(source + "/Contents/MacOS/Runnel", sandbox.path("tmp/new"), false));
  EXPECT_FALSE(fs::exists(sandbox.path("tmp/new")));
  EXPECT_FALSE(grindleOSUtilities::utilCopyApp(source, file, false));
  EXPECT_EQ(*os::readFile(file), "x");
  EXPECT_FALSE(grindleOSUtilities::utilCopyApp(source, sandbox.path("tmp/missing/Runnel.app"), false));
}

TEST_F(grindleOSUtilitiesTest, DeletingAMissingFileSucceedsAndAnEmptyPathDoesNot) {
  unsigned int error = 7;
  EXPECT_TRUE(grindleOSUtilities::utilDeleteFile(sandbox.path("missing"), error, false));
  EXPECT_EQ(error, 7u);
  EXPECT_FALSE(grindleOSUtilities::utilDeleteFile("", error, false));
  EXPECT_EQ(error, static_cast<unsigned int>(-80));
  EXPECT_TRUE(grindleOSUtilities::utilDeleteFile(source, error, false));
  EXPECT_FALSE(fs::exists(source));
}

TEST_F(grindleOSUtilitiesTest, WritableFoldersAreFoundFromTheirNearestAncestor) {
  std::string folder = "kept";
  EXPECT_TRUE(grindleOSUtilities::utilIsCreatableWritablePath(sandbox.path("src/a/b/c").c_str(), folder));
  EXPECT_EQ(folder, sandbox.path("src"));
  EXPECT_FALSE(grindleOSUtilities::utilIsCreatableWritablePath("", folder));
  EXPECT_FALSE(grindleOSUtilities::utilIsCreatableWritablePath(nullptr, folder));
  fs::create_directories(sandbox.path("home"));
  EXPECT_TRUE(grindleOSUtilities::utilIsCreatableWritablePath("~/new/deeper", folder));
  EXPECT_EQ(folder, sandbox.path("home"));
  folder = "kept";
  EXPECT_FALSE(grindleOSUtilities::utilIsCreatableWritablePath("~nosuchuser/new", folder));
  EXPECT_EQ(folder, "kept");

  std::string appData;
  EXPECT_TRUE(grindleOSUtilities::utilGetUserAppDataPath(appData));
  EXPECT_EQ(appData, sandbox.path("home/Applications"));
  EXPECT_FALSE(fs::exists(appData));
}

TEST_F(grindleOSUtilitiesTest, TheProcessTableIsHandedOutOnlyIntoAnEmptyList) {
  grindleOSUtilities::ProcessEntry* list = nullptr;
  size_t count = 0;
  ASSERT_EQ(grindleOSUtilities::utilGetAllProcessList(&list, &count), 0);
  const std::unique_ptr<grindleOSUtilities::ProcessEntry[]> owned(list);
  EXPECT_TRUE(std::any_of(list, list + count, [](const auto& entry) { return entry.pid == ::getpid(); }));
  EXPECT_EQ(grindleOSUtilities::utilGetAllProcessList(&list, &count), -1);
  EXPECT_EQ(grindleOSUtilities::utilGetAllProcessList(nullptr, &count), -1);

  EXPECT_EQ(grindleOSUtilities::utilGetParentProcessId(static_cast<unsigned long>(::getpid())),
            static_cast<unsigned long>(::getppid()));
  EXPECT_THAT(grindleOSUtilities::utilGetProcessCommandLine(static_cast<unsigned long>(::getpid())),
              testing::HasSubstr("platform_tests "));
  EXPECT_EQ(grindleOSUtilities::utilGetProcessCommandLine(0), "");
}

}  // namespace
