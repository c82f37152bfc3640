#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "os/Clock.h"
#include "platform/logging/BinaryLock.h"
#include "platform/logging/LogTargetDefault.h"
#include "platform/logging/LoggingCore.h"
#include "tests/platform/logging/LogFiles.h"
#include "tests/support/RootTest.h"

namespace {

using namespace tamsel;

constexpr const char* kIdentifier = "CrossProcess";
constexpr int kLinesOfTheSurvivor = 300;
constexpr int64_t kLimit = 10 * 1024 * 1024;
constexpr size_t kHeaderLines = 6;

class CrossProcessLogTest : public RootTest {
protected:
  CrossProcessLogTest() : folder(freshFolder(sandbox)), path(folder + "/VAV.log") { EXPECT_EQ(::pipe(m_go), 0); }

  /// A folder with an empty log file whose lock key has no set yet: killed processes of earlier runs leave theirs
  /// behind, and the counts of these tests start from their own references.
  static std::string freshFolder(const standins::Sandbox& sandbox) {
    for (int attempt = 0;; ++attempt) {
      const std::string folder = sandbox.path("logs" + std::to_string(attempt));
      std::filesystem::create_directories(folder);
      const std::string file = sandbox.writeFile(folder + "/VAV.log", "");
      const key_t key = ::ftok(file.c_str(), 11);
      if (key != -1 && ::semget(key, 0, 0) == -1) return folder;
    }
  }
  ~CrossProcessLogTest() override {
    logfiles::removeLockOf(path);
    ::close(m_go[0]);
    ::close(m_go[1]);
  }

  /// Runs in a child: logs `count` lines (without end when negative), each stamped a quarter hour and more after
  /// the one before, so that every line checks the size. Never returns.
  [[noreturn]] void logInChild(const char* name, int count) {
    LogTargetDefault target(kIdentifier);
    target.setLogFile("VAV.log", folder.c_str());
    if (!LoggingCore::getInstance()->registerTarget(&target)) ::_exit(2);
    char go;
    if (::read(m_go[0], &go, 1) != 1) ::_exit(3);
    uint64_t stamp = static_cast<uint64_t>(os::Clock::unixMilliseconds());
    for (int line = 0; count < 0 || line < count; ++line) {
      stamp += 1000 * 1000;
      LoggingCore::getInstance()->log(kIdentifier, INFO, name, "", "", "", "", "", "line from the child", stamp);
    }
    LoggingCore::getInstance()->unregisterTarget(&target);
    ::_exit(0);
  }

  /// Both writers are registered before either writes.
  void letThemGo() { ASSERT_EQ(::write(m_go[1], "gg", 2), 2); }

  pid_t start(const char* name, int count) {
    const pid_t child = ::fork();
    if (child == 0) logInChild(name, count);
    return child;
  }

  int exitStatusOf(pid_t child) {
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  std::vector<std::string> segments() const {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (entry.path().filename() != "VAV.log") found.push_back(entry.path().string());
    }
    return found;
  }

  const std::string folder;
  const std::string path;
  int m_go[2] = {-1, -1};
};

TEST_F(CrossProcessLogTest, AKilledWriterLeavesWholeLinesAndTheCutStillHappens) {
  // Whole lines up to just below the size limit.
  const std::string filler = "12/20/26 06:38:51:042 | [INFO] | old |  |  |  |  |  | 1 | 501 | a line from before";
  std::string before;
  while (before.size() + filler.size() + 1 < kLimit - 2000) before += filler + "\n";
  sandbox.writeFile(path, before);

  const pid_t victim = start("victim", -1);
  const pid_t survivor = start("survivor", kLinesOfTheSurvivor);
  letThemGo();
  // Killed once the cut and its whole header block are written, most likely while it holds the lock.
  ASSERT_TRUE(eventually([&] {
    if (segments().empty()) return false;
    std::ifstream live(path);
    std::vector<std::string> head(kHeaderLines + 1);
    for (auto& line : head) {
      if (!std::getline(live, line)) return false;
    }
    return logfiles::parts(head.front()).back() == std::string(78, '*');
  }));
  ::kill(victim, SIGKILL);
  EXPECT_EQ(exitStatusOf(victim), 128 + SIGKILL);
  // A lock held at the kill was given back, so the survivor ends.
  EXPECT_EQ(exitStatusOf(survivor), 0);

  int survivorLines = 0;
  const auto segmentFiles = segments();
  ASSERT_FALSE(segmentFiles.empty());
  for (const std::string& file : [&] {
         auto all = segmentFiles;
         all.push_back(path);
         return all;
       }()) {
    const auto lines = logfiles::read(file);
    EXPECT_TRUE(lines.endsWhole) << file;
    for (const auto& line : lines.lines) {
      const auto parts = logfiles::parts(line);
      ASSERT_EQ(parts.size(), 11u) << file << ": " << line;
      EXPECT_THAT(parts[1], testing::MatchesRegex("\\[[A-Z]+\\]")) << line;
      if (parts[2] == "survivor" && parts[10] == "line from the child") ++survivorLines;
    }
  }
  EXPECT_EQ(survivorLines, kLinesOfTheSurvivor);

  // The live file begins with the header block that follows a cut.
  const auto live = logfiles::read(path).lines;
  ASSERT_GT(live.size(), kHeaderLines);
  EXPECT_EQ(logfiles::parts(live[0]).back(), std::string(78, '*'));
  EXPECT_THAT(logfiles::parts(live[1]).back(), testing::StartsWith("Bit: "));
  EXPECT_EQ(logfiles::parts(live[5]).back(), std::string(78, '*'));
}

TEST_F(CrossProcessLogTest, TheLockIsSharedByFileAndOutlivesAProcessKilledWhileHoldingIt) {
  BinaryLock first, second;
  EXPECT_FALSE(BinaryLock().create(folder + "/missing.log", 11));
  ASSERT_TRUE(first.create(path, 11));
  ASSERT_TRUE(second.create(path, 11));
  EXPECT_EQ(first.id(), second.id());
  EXPECT_EQ(first.getReferenceCount(), 2);

  int held[2];
  ASSERT_EQ(::pipe(held), 0);
  const pid_t holder = ::fork();
  if (holder == 0) {
    BinaryLock lock;
    if (!lock.create(path, 11) || !lock.wait() || ::write(held[1], "h", 1) != 1) ::_exit(2);
    ::pause();
    ::_exit(0);
  }
  char byte;
  ASSERT_EQ(::read(held[0], &byte, 1), 1);
  EXPECT_EQ(first.getReferenceCount(), 3);
  EXPECT_FALSE(first.signal());
  ::kill(holder, SIGKILL);
  exitStatusOf(holder);
  EXPECT_TRUE(first.wait());
  EXPECT_FALSE(second.signal());  // not recursive, and held
  EXPECT_TRUE(first.release());
  ::close(held[0]);
  ::close(held[1]);

  // The killed process still counts; the set stays for the next user.
  const int id = first.id();
  EXPECT_TRUE(first.finalize());
  EXPECT_TRUE(second.finalize());
  EXPECT_TRUE(first.finalize());
  BinaryLock later;
  ASSERT_TRUE(later.create(path, 11));
  EXPECT_EQ(later.id(), id);
  EXPECT_EQ(later.getReferenceCount(), 2);
}

TEST_F(CrossProcessLogTest, TheLastToDetachRemovesTheSet) {
  BinaryLock first, second;
  ASSERT_TRUE(first.create(path, 11) && second.create(path, 11));
  const int id = first.id();
  EXPECT_TRUE(first.finalize());
  EXPECT_EQ(first.getReferenceCount(), -1);
  EXPECT_TRUE(second.finalize());
  EXPECT_EQ(::semctl(id, 0, GETVAL), -1);
}

}  // namespace
