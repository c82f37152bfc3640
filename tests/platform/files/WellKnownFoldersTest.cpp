#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <set>
#include <thread>

#include "os/Root.h"
#include "platform/files/FileUtils.h"
#include "platform/files/SwitchToLoginUser.h"
#include "platform/threads/NativeCriticalSection.h"
#include "tests/support/RootTest.h"

namespace {

namespace fs = std::filesystem;
using TamselUtils::FileUtils;
using TamselUtils::SwitchToLoginUser;
using testing::EndsWith;
using testing::StartsWith;

const std::set<int> kUnsupported = {-1, 1, 4, 5, 6, 7, 8, 12, 15, 46, 47};

std::string folderOf(int type) {
  std::string path;
  EXPECT_TRUE(FileUtils::GetDirectoryPath(FileUtils::PathType(type), path)) << type;
  return path;
}

mode_t modeOf(const std::string& path) {
  struct stat item {};
  EXPECT_EQ(::lstat(path.c_str(), &item), 0) << path;
  return item.st_mode & ALLPERMS;
}

uid_t ownerOf(const std::string& path) {
  struct stat item {};
  EXPECT_EQ(::lstat(path.c_str(), &item), 0) << path;
  return item.st_uid;
}

class WellKnownFoldersTest : public RootTest {
protected:
  /// The switch needs the right to change users; we test it as the unprivileged account "nobody".
  bool canSwitchUsers() const { return ::geteuid() == 0; }
};

TEST_F(WellKnownFoldersTest, EveryFolderButTheHostsOwnLiesUnderTheRoot) {
  for (int type = -1; type <= 47; ++type) {
    SCOPED_TRACE(type);
    std::string path = "kept";
    if (kUnsupported.contains(type)) {
      EXPECT_FALSE(FileUtils::GetDirectoryPath(FileUtils::PathType(type), path));
      EXPECT_EQ(path, "kept");
    } else if (type != FileUtils::kHostApplication && type != FileUtils::kHostApplicationFolder) {
      ASSERT_TRUE(FileUtils::GetDirectoryPath(FileUtils::PathType(type), path));
      EXPECT_THAT(path, StartsWith(sandbox.root() + "/"));
      EXPECT_THAT(fs::path(path).lexically_normal().string(), StartsWith(sandbox.root() + "/"));
    }
  }
  std::string path;
  EXPECT_FALSE(FileUtils::GetDirectoryPath(FileUtils::PathType(INT_MAX), path));
}

TEST_F(WellKnownFoldersTest, FoldersHaveTheirKnownShapes) {
  const std::string& root = sandbox.root();
  for (const auto& [type, expected] : std::initializer_list<std::pair<int, std::string>>{
           {0, root + "/Applications"},
           {2, root + "/Library/Application Support"},
           {9, root + "/home"},
           {11, root + "/home/Documents"},
           {14, root + "/Users/Shared"},
           {17, root + "/Library/Application Support/../LaunchAgents/"},
           {18, root + "/tmp"},
           {21, root + "/Library/Application Support/Norvu"},
           {23, root + "/Library/Application Support/Norvu"},
           {27, root + "/home/Library/Application Support/Norvu/Tamsel"},
           {28, root + "/Users/Shared/Norvu/Tamsel"},
           {29, root + "/Applications/Utilities/Norvu Application Manager/"},
           {37, root + "/Applications/Utilities/Norvu Starloom/"},
           {39, root + "/Library/Preferences"},
           {41, root + "/home/Library/Logs"},
           {45, root + "/home/Downloads"},
       }) {
    EXPECT_EQ(folderOf(type), expected) << type;
  }
  EXPECT_EQ(modeOf(root + "/home/Library/Logs"), 0700);
  EXPECT_TRUE(fs::is_directory(root + "/home/Downloads"));
}

TEST_F(WellKnownFoldersTest, TheHostApplicationIsTheNamedBundleElseTheProgramItself) {
  sandbox.setSetting("mainBundle", "");
  const std::string program = fs::read_symlink("/proc/self/exe");
  EXPECT_EQ(folderOf(FileUtils::kHostApplication), program);
  EXPECT_EQ(folderOf(FileUtils::kHostApplicationFolder), fs::path(program).parent_path().string());
  sandbox.setSetting("mainBundle", sandbox.path("Applications/Host.app"));
  EXPECT_EQ(folderOf(FileUtils::kHostApplication), sandbox.path("Applications/Host.app"));
  EXPECT_EQ(folderOf(FileUtils::kHostApplicationFolder), sandbox.path("Applications"));
}

TEST_F(WellKnownFoldersTest, WithNobodyAtTheScreenTheConsoleHomeIsOurOwn) {
  for (const std::string user : {"", "no-such-account"}) {
    sandbox.setSetting("consoleUser", user);
    const SwitchToLoginUser unchanged;
    EXPECT_FALSE(unchanged.switched());
    EXPECT_EQ(folderOf(FileUtils::kConsoleUserHome), folderOf(FileUtils::kUserHome));
  }
}

TEST_F(WellKnownFoldersTest, AFailedLookupFailsAndLeavesThePath) {
  sandbox.writeFile("Applications", "a file where the folder belongs");
  sandbox.writeFile("home/Library", "a file where the logs' parent belongs");
  for (const int type : {0, 16, 29, 37, 41}) {
    std::string path = "kept";
    EXPECT_FALSE(FileUtils::GetDirectoryPath(FileUtils::PathType(type), path)) << type;
    EXPECT_EQ(path, "kept");
  }
}

TEST_F(WellKnownFoldersTest, TheSwitchActsAsTheConsoleUserOnlyWhileItLasts) {
  const uid_t self = ::geteuid();
  sandbox.setSetting("consoleUser", "root");
  if (self == 0) {
    const SwitchToLoginUser same;
    EXPECT_FALSE(same.switched());
  }
  if (!canSwitchUsers()) GTEST_SKIP() << "switching users needs root";
  sandbox.setSetting("consoleUser", "nobody");
  {
    const SwitchToLoginUser outer;
    EXPECT_TRUE(outer.switched());
    EXPECT_NE(::geteuid(), self);
    const SwitchToLoginUser nested;
    EXPECT_FALSE(nested.switched());
  }
  EXPECT_EQ(::geteuid(), self);
}

TEST_F(WellKnownFoldersTest, SwitchesOnTwoThreadsNeverOverlap) {
  auto& lock = SwitchToLoginUser::criticalSection();
  const auto tryFromAnotherThread = [&] {
    bool taken = false;
    std::thread([&] {
      taken = lock.try_lock();
      if (taken) lock.unlock();
    }).join();
    return taken;
  };
  {
    const SwitchToLoginUser held;
    EXPECT_FALSE(tryFromAnotherThread());
  }
  EXPECT_TRUE(tryFromAnotherThread());
}

TEST_F(WellKnownFoldersTest, TheConsoleUsersProductFolderIsMadeForThatUser) {
  if (!canSwitchUsers()) GTEST_SKIP() << "giving folders away needs root";
  sandbox.setSetting("consoleUser", "nobody");
  const uid_t nobody = 65534;
  // As on a real machine, the user may pass through the machine's folders and owns the home.
  ASSERT_EQ(::chmod(sandbox.root().c_str(), 0755), 0);
  ASSERT_EQ(::chown(sandbox.path("home").c_str(), nobody, nobody), 0);

  std::string path;
  ASSERT_TRUE(FileUtils::CreateDirectoryAtPath(FileUtils::kUserNorvuTamsel, path, true));
  EXPECT_EQ(path, sandbox.root() + "/home/Library/Application Support/Norvu/Tamsel");
  EXPECT_EQ(modeOf(path), 0755);
  EXPECT_EQ(ownerOf(path), nobody);

  // An existing folder is left as it is.
  ASSERT_EQ(::chmod(path.c_str(), 0700), 0);
  EXPECT_TRUE(FileUtils::CreateDirectoryAtPath(FileUtils::kUserNorvuTamsel, path, true));
  EXPECT_EQ(modeOf(path), 0700);
}

TEST_F(WellKnownFoldersTest, TheDeletionGuardRefusesTheSpecialFoldersRootedAndReal) {
  const std::string& root = sandbox.root();
  for (const std::string& special :
       {std::string("/"), std::string("/usr/local"), std::string("/usr/local/"), std::string("/usr//local/."),
        std::string("/Applications"), std::string("/etc/"), root + "/Applications", root + "/Library/",
        root + "/Library/Application Support", root + "/usr/local", root + "/home", root + "/home/", folderOf(9)}) {
    EXPECT_TRUE(FileUtils::IsOSSpecialPath(special)) << special;
    EXPECT_TRUE(FileUtils::IsNorvuSpecialPath(special)) << special;
  }
  for (const std::string& ordinary : {std::string("/Users/Shared"), std::string("/usr/LOCAL"), root,
                                      root + "/Users/Shared", root + "/home/Documents", std::string("")}) {
    EXPECT_FALSE(FileUtils::IsOSSpecialPath(ordinary)) << ordinary;
  }
  EXPECT_TRUE(log.contains("Path /usr/local/ is a special path: System path"));
  EXPECT_TRUE(log.contains("Path / is a special path: Volume Root"));
  EXPECT_TRUE(log.contains("Path " + root + "/home/ is a special path: User home folder"));

  // Only under the root may a failing guard do harm here.
  for (const std::string& special : {root + "/Applications", root + "/home"}) {
    fs::create_directories(special + "/inside");
    EXPECT_FALSE(FileUtils::DeleteDirectoryAtPath(special, true, false, nullptr, false, true));
    EXPECT_TRUE(fs::exists(special + "/inside"));
  }
  EXPECT_TRUE(log.contains("Directory to delete: " + root + "/home is a special path, skipping."));
  fs::create_directories(root + "/home/Documents/inside");
  EXPECT_TRUE(FileUtils::DeleteDirectoryAtPath(root + "/home/Documents", true, false, nullptr, false, true));
  EXPECT_FALSE(fs::exists(root + "/home/Documents"));
}

}  // namespace
