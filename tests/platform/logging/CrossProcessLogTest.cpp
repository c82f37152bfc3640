#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "os/Clock.h"
#include "os/Stop.h"
#include "os/UserSemaphores.h"
#include "platform/logging/BinaryLock.h"
#include "platform/logging/LogTargetDefault.h"
#include "platform/logging/LoggingCore.h"
#include "tests/platform/logging/LogFiles.h"
#include "tests/support/OtherUser.h"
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
    // A writer that a failed check left running is ended, so that no test leaves one logging without end.
    for (const pid_t child : m_writers) {
      ::kill(child, SIGKILL);
      ::waitpid(child, nullptr, 0);
    }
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
    if (child > 0) m_writers.push_back(child);
    return child;
  }

  /// A child of this user that takes a lock with `take` and keeps it until it is killed; -1 when it could not.
  static pid_t startHolding(const std::function<bool()>& take) {
    int held[2];
    if (::pipe(held) != 0) return -1;
    const pid_t holder = ::fork();
    if (holder == 0) {
      if (!take() || ::write(held[1], "h", 1) != 1) ::_exit(2);
      ::pause();
      ::_exit(0);
    }
    char byte;
    const bool holds = ::read(held[0], &byte, 1) == 1;
    ::close(held[0]);
    ::close(held[1]);
    return holds ? holder : -1;
  }

  /// One that holds the lock of the file.
  pid_t startHolder() {
    return startHolding([this] {
      static BinaryLock lock;  // attached until the child is killed
      return lock.create(path, 11) && lock.wait();
    });
  }

  void logLine(const char* text) {
    LoggingCore::getInstance()->log(kIdentifier, ERROR, "mine", "", "", "", "", "", text, 0);
  }

  std::vector<std::string> messagesInFile() const {
    std::vector<std::string> messages;
    for (const auto& line : logfiles::read(path).lines) messages.push_back(logfiles::parts(line).back());
    return messages;
  }

  int exitStatusOf(pid_t child) {
    int status = 0;
    ::waitpid(child, &status, 0);
    std::erase(m_writers, child);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  /// Kills a holder that `startHolder` started and waits for it to be gone.
  void endHolder(pid_t holder) {
    ::kill(holder, SIGKILL);
    exitStatusOf(holder);
  }

  std::vector<std::string> segments() const {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (entry.path().filename() != "VAV.log") found.push_back(entry.path().string());
    }
    return found;
  }

  /// A token whose stop has been asked for, as a thread has it during finalize.
  static std::stop_token stopped() {
    std::stop_source stop;
    stop.request_stop();
    return stop.get_token();
  }

  const std::string folder;
  const std::string path;
  int m_go[2] = {-1, -1};
  std::vector<pid_t> m_writers;  // started by `start` and not reaped yet
};

TEST_F(CrossProcessLogTest, ThreadsAskedToStopStillWaitTheirTurnAndNoLineIsLost) {
  constexpr int kThreads = 8;
  constexpr int kLines = 2000;
  LogTargetDefault target(kIdentifier);
  target.setLogFile("VAV.log", folder.c_str());
  ASSERT_TRUE(LoggingCore::getInstance()->registerTarget(&target));
  std::vector<std::thread> writers;
  for (int thread = 0; thread < kThreads; ++thread) {
    writers.emplace_back([this] {
      const os::StopScope scope(stopped());
      for (int line = 0; line < kLines; ++line) logLine("a line while stopping");
    });
  }
  for (auto& writer : writers) writer.join();
  LoggingCore::getInstance()->unregisterTarget(&target);
  const auto messages = messagesInFile();
  EXPECT_EQ(std::count(messages.begin(), messages.end(), "a line while stopping"), kThreads * kLines);
  EXPECT_THAT(messages, testing::Not(testing::Contains(testing::HasSubstr("dropped"))));
}

TEST_F(CrossProcessLogTest, AStuckHolderCostsAStoppingThreadOnlyTheShortWaitAndItsLineIsCounted) {
  LogTargetDefault target(kIdentifier);
  target.setLogFile("VAV.log", folder.c_str());
  ASSERT_TRUE(LoggingCore::getInstance()->registerTarget(&target));
  const pid_t holder = startHolder();
  ASSERT_NE(holder, -1);
  const auto end = [holder, this] { endHolder(holder); };
  // The clock moves only when the test moves it.
  os::Clock::setSpeed(os::Clock::kSlowest);
  const auto start = os::Clock::now();
  std::future<void> stopping = std::async(std::launch::async, [&] {
    const os::StopScope scope(stopped());
    logLine("dropped while stopping");
  });
  const bool ended = advanceUntil([&] { return stopping.wait_for(0s) == std::future_status::ready; }, 5ms);
  if (!ended) end();
  ASSERT_TRUE(ended) << "a stopping line waited without end";
  EXPECT_GE(os::Clock::now() - start, os::kStoppingWait) << "it waited its turn";
  EXPECT_LT(os::Clock::now() - start, BinaryLock::kLongestWait);

  // A stop that comes during a wait shortens it the same way.
  BinaryLock other;
  ASSERT_TRUE(other.create(path, 11));
  std::stop_source stop;
  std::future<void> waiting = std::async(std::launch::async, [&] {
    const os::StopScope scope(stop.get_token());
    EXPECT_FALSE(other.wait());
  });
  EXPECT_TRUE(eventually([&] { return ::semctl(other.id(), 1, GETNCNT) == 1; }));
  stop.request_stop();
  const auto stopped = os::Clock::now();
  const bool shortened = advanceUntil([&] { return waiting.wait_for(0s) == std::future_status::ready; }, 5ms);
  if (!shortened) end();
  ASSERT_TRUE(shortened);
  EXPECT_LT(os::Clock::now() - stopped, BinaryLock::kLongestWait);

  end();
  os::Clock::setSpeed(1);
  logLine("after the holder");
  LoggingCore::getInstance()->unregisterTarget(&target);
  const auto messages = messagesInFile();
  ASSERT_GE(messages.size(), 2U);
  EXPECT_EQ(messages[messages.size() - 2], "1 earlier lines were dropped: the log file's lock was busy");
  EXPECT_EQ(messages.back(), "after the holder");
}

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

  const pid_t holder = startHolder();
  ASSERT_NE(holder, -1);
  EXPECT_EQ(first.getReferenceCount(), 3);
  EXPECT_FALSE(first.signal());
  endHolder(holder);
  EXPECT_TRUE(first.wait());
  EXPECT_FALSE(second.signal());  // not recursive, and held
  EXPECT_TRUE(first.release());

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

TEST_F(CrossProcessLogTest, NoOtherUserCanTakeOrChangeTheLock) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can start a process as another user";
  const key_t key = ::ftok(path.c_str(), 11);
  for (const bool leftByAnOlderBuild : {false, true}) {
    SCOPED_TRACE(leftByAnOlderBuild ? "a set left open to all" : "a new set");
    int older = -1;
    if (leftByAnOlderBuild) {
      // Open to every user, and still counting a process that ended attached.
      older = ::semget(key, 2, IPC_CREAT | IPC_EXCL | 0666);
      ASSERT_NE(older, -1);
      ASSERT_EQ(::semctl(older, 1, SETVAL, 1), 0);
      ASSERT_EQ(::semctl(older, 0, SETVAL, 1), 0);
    }
    BinaryLock lock;
    ASSERT_TRUE(lock.create(path, 11));
    if (leftByAnOlderBuild) {
      EXPECT_EQ(lock.id(), older) << "taken back, it is still the one this user's processes share";
    }
    const int id = lock.id();
    EXPECT_EQ(asNobody([id] {
                sembuf take{1, -1, IPC_NOWAIT};
                return ::semop(id, &take, 1) == -1 && ::semctl(id, 1, SETVAL, 0) == -1 &&
                       ::semctl(id, 0, IPC_RMID) == -1;
              }),
              0);
    EXPECT_TRUE(lock.signal()) << "the lock is still free";
    EXPECT_TRUE(lock.release());
    EXPECT_TRUE(lock.finalize());
    logfiles::removeLockOf(path);
  }
}

TEST_F(CrossProcessLogTest, ASetThatAnotherUserMadeUnderTheFilesKeyHoldsUpNoLine) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can start a process as another user";
  const key_t key = ::ftok(path.c_str(), 11);
  // Made before any of this user's processes, open to all, its lock taken from the start.
  ASSERT_EQ(asNobody([key] { return ::semget(key, 2, IPC_CREAT | IPC_EXCL | 0666) != -1; }), 0);
  const int squatted = ::semget(key, 0, 0);
  ASSERT_NE(squatted, -1);

  LogTargetDefault target(kIdentifier);
  target.setLogFile("VAV.log", folder.c_str());
  std::future<void> logged = std::async(std::launch::async, [&] {
    ASSERT_TRUE(LoggingCore::getInstance()->registerTarget(&target));
    logLine("a line of this user");
    LoggingCore::getInstance()->unregisterTarget(&target);
  });
  // Removing the other user's set ends a wait on it.
  ASSERT_TRUE(endsInTime(logged, [&] { ::semctl(squatted, 0, IPC_RMID); })) << "a line waited for another user";
  logged.get();
  EXPECT_THAT(messagesInFile(), testing::Contains("a line of this user"));
  ::semctl(squatted, 0, IPC_RMID);
}

TEST_F(CrossProcessLogTest, ASetLeftOpenToAllThatAnotherUserEmptiedHoldsUpNoLine) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can start a process as another user";
  const key_t key = ::ftok(path.c_str(), 11);
  // Left open to every user, still counting a process that ended attached; another user then took its unit.
  const int older = ::semget(key, 2, IPC_CREAT | IPC_EXCL | 0666);
  ASSERT_NE(older, -1);
  ASSERT_EQ(::semctl(older, 0, SETVAL, 1), 0);
  ASSERT_EQ(asNobody([older] { return ::semctl(older, 1, SETVAL, 0) == 0; }), 0);

  LogTargetDefault target(kIdentifier);
  target.setLogFile("VAV.log", folder.c_str());
  ASSERT_TRUE(LoggingCore::getInstance()->registerTarget(&target));
  logLine("a line of this user");
  LoggingCore::getInstance()->unregisterTarget(&target);
  EXPECT_THAT(messagesInFile(), testing::Contains("a line of this user"));
}

TEST_F(CrossProcessLogTest, AStuckHolderHoldsUpALineOnlyForAWhileAndTheDroppedLinesAreCounted) {
  const pid_t holder = startHolder();
  ASSERT_NE(holder, -1);
  const auto end = [holder, this] { endHolder(holder); };

  // The first wait runs out at once on a fast clock.
  os::Clock::setSpeed(os::Clock::kFastest);
  LogTargetDefault target(kIdentifier);
  target.setLogFile("VAV.log", folder.c_str());
  std::future<void> dropped = std::async(std::launch::async, [&] {
    ASSERT_TRUE(LoggingCore::getInstance()->registerTarget(&target));
    for (int line = 0; line < 3; ++line) logLine("dropped");
  });
  ASSERT_TRUE(endsInTime(dropped, end)) << "a line waited without end for the holder";
  dropped.get();

  // On a clock that hardly moves, only a line that no longer waits for the stuck holder ends in time.
  os::Clock::setSpeed(os::Clock::kSlowest);
  std::future<void> tried = std::async(std::launch::async, [&] { logLine("dropped at once"); });
  ASSERT_TRUE(endsInTime(tried, end));

  end();
  os::Clock::setSpeed(1);
  logLine("after the holder");
  LoggingCore::getInstance()->unregisterTarget(&target);
  const auto messages = messagesInFile();
  EXPECT_THAT(messages, testing::Not(testing::Contains(testing::StartsWith("dropped"))));
  ASSERT_GE(messages.size(), 2u);
  EXPECT_EQ(messages[messages.size() - 2], "4 earlier lines were dropped: the log file's lock was busy");
  EXPECT_EQ(messages.back(), "after the holder");
}

TEST_F(CrossProcessLogTest, AfterAWaitRanOutTheLockIsOnlyTriedUntilItIsTakenAgain) {
  BinaryLock lock;
  ASSERT_TRUE(lock.create(path, 11));
  pid_t holder = startHolder();
  ASSERT_NE(holder, -1);
  const auto end = [&holder, this] { endHolder(holder); };
  os::Clock::setSpeed(os::Clock::kFastest);
  EXPECT_FALSE(lock.wait());

  // On a clock that hardly moves, a wait that waited would not end in time: neither this one, nor the one of a
  // thread asked to stop, nor one on a set that is gone.
  os::Clock::setSpeed(os::Clock::kSlowest);
  std::future<void> tried = std::async(std::launch::async, [&] { EXPECT_FALSE(lock.wait()); });
  ASSERT_TRUE(endsInTime(tried, end));
  std::future<void> stopping = std::async(std::launch::async, [&] {
    const os::StopScope scope(stopped());
    EXPECT_FALSE(lock.wait());
  });
  ASSERT_TRUE(endsInTime(stopping, end));
  BinaryLock other;
  ASSERT_TRUE(other.create(path, 11));

  end();
  EXPECT_TRUE(lock.wait());
  EXPECT_TRUE(lock.release());
  // Taken again, the lock is waited for as before: the wait outlasts the next holder.
  holder = startHolder();
  ASSERT_NE(holder, -1);
  std::future<bool> waited = std::async(std::launch::async, [&] { return lock.wait(); });
  const bool waiting = eventually([&] { return ::semctl(lock.id(), 1, GETNCNT) == 1; });
  end();
  EXPECT_TRUE(waiting);
  EXPECT_TRUE(waited.get());
  EXPECT_TRUE(lock.release());

  // A set removed under a wait ends it, without the lock.
  holder = startHolder();
  ASSERT_NE(holder, -1);
  std::future<bool> removed = std::async(std::launch::async, [&] { return other.wait(); });
  EXPECT_TRUE(eventually([&] { return ::semctl(lock.id(), 1, GETNCNT) == 1; }));
  ::semctl(lock.id(), 0, IPC_RMID);
  EXPECT_FALSE(removed.get());
  end();
}

}  // namespace

TEST_F(CrossProcessLogTest, BesideAnOlderOrAnotherUsersSetTheUsersProcessesShareOneLockAndLeaveNoSetBehind) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can start a process as another user and make an IPC namespace";
  enum Older { kNone, kOursOpenToAll, kAnotherUsers };
  for (const Older older : {kNone, kOursOpenToAll, kAnotherUsers}) {
    SCOPED_TRACE(older == kNone ? "no set yet" : older == kOursOpenToAll ? "one of ours open to all" : "another's");
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t world = ::fork();
    if (world == 0) {
      // A namespace of its own, so that its sets are all the ones counted.
      if (::unshare(CLONE_NEWIPC) != 0) ::_exit(4);
      const key_t key = ::ftok(path.c_str(), 11);
      int olderId = -1;
      if (older == kOursOpenToAll) {
        // As an older build left it: open to all, still counting a process that ended attached.
        olderId = ::semget(key, 2, IPC_CREAT | IPC_EXCL | 0666);
        if (olderId == -1 || ::semctl(olderId, 1, SETVAL, 1) != 0 || ::semctl(olderId, 0, SETVAL, 1) != 0) ::_exit(5);
      } else if (older == kAnotherUsers) {
        if (asNobody([key] { return ::semget(key, 2, IPC_CREAT | IPC_EXCL | 0666) != -1; }) != 0) ::_exit(5);
        olderId = ::semget(key, 0, 0);
      }
      // Another process of this user holds the lock: this one must not get it until that one is gone.
      const pid_t holder = startHolder();
      BinaryLock mine;
      if (holder == -1 || !mine.create(path, 11)) ::_exit(6);
      const bool shared = !mine.signal();
      endHolder(holder);
      const bool takenAfter = mine.wait() && mine.release();
      semid_ds status{};
      const bool closed = ::semctl(mine.id(), 0, IPC_STAT, &status) == 0 && (status.sem_perm.mode & 0777) == 0600;
      const bool sameAsOlder = mine.id() == olderId;
      mine.finalize();

      const auto sets = [] {
        std::ifstream table("/proc/sysvipc/sem");
        int lines = -1;  // the heading
        for (std::string line; std::getline(table, line);) ++lines;
        return lines;
      };
      const int before = sets();
      for (int run = 0; run < 20; ++run) {
        const pid_t child = ::fork();
        if (child == 0) {
          BinaryLock lock;
          ::_exit(lock.create(path, 11) && lock.wait() && lock.release() ? 0 : 1);  // no finalize
        }
        if (exitStatusOf(child) != 0) ::_exit(7);
      }
      const std::string line = std::to_string(shared) + " " + std::to_string(takenAfter) + " " +
                               std::to_string(closed) + " " + std::to_string(sameAsOlder) + " " +
                               std::to_string(before) + " " + std::to_string(sets());
      ::_exit(::write(report[1], line.data(), line.size()) == static_cast<ssize_t>(line.size()) ? 0 : 8);
    }
    ::close(report[1]);
    ASSERT_EQ(exitStatusOf(world), 0);
    char text[128] = {};
    ASSERT_GT(::read(report[0], text, sizeof text - 1), 0);
    ::close(report[0]);
    int shared = 0, takenAfter = 0, closed = 0, sameAsOlder = 0, before = 0, after = 0;
    ASSERT_EQ(std::sscanf(text, "%d %d %d %d %d %d", &shared, &takenAfter, &closed, &sameAsOlder, &before, &after), 6);
    EXPECT_TRUE(shared) << "another process of this user held the lock";
    EXPECT_TRUE(takenAfter);
    EXPECT_TRUE(closed) << "no other user may change the set";
    EXPECT_EQ(sameAsOlder, older == kOursOpenToAll) << "this user's older set is taken back, another's is left";
    EXPECT_EQ(after, before) << "20 runs that ended without finalize";
    EXPECT_EQ(before, older == kAnotherUsers ? 2 : 1);
  }
}

TEST_F(CrossProcessLogTest, WhereAnotherUserHoldsTheKeyAndTheUsersFirstKeyTooTheNextKeyOfTheUsersIsShared) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can start a process as another user and make an IPC namespace";
  const pid_t world = ::fork();
  if (world == 0) {
    if (::unshare(CLONE_NEWIPC) != 0) ::_exit(4);
    const auto squat = [](key_t key) {
      return asNobody([key] { return ::semget(key, 2, IPC_CREAT | IPC_EXCL | 0666) != -1; }) == 0;
    };
    const auto keyOf = [](int id) {
      semid_ds status{};
      return ::semctl(id, 0, IPC_STAT, &status) == 0 ? status.sem_perm.__key : key_t{-1};
    };
    const key_t fileKey = ::ftok(path.c_str(), 11);
    if (!squat(fileKey)) ::_exit(5);
    key_t first = -1;
    {
      BinaryLock lock;
      if (!lock.create(path, 11) || lock.id() == -1) ::_exit(6);
      first = keyOf(lock.id());
    }
    if (first == fileKey || !squat(first)) ::_exit(7);
    BinaryLock lock, sibling;
    if (!lock.create(path, 11) || !sibling.create(path, 11)) ::_exit(8);
    const key_t next = keyOf(lock.id());
    if (lock.id() == -1 || next == fileKey || next == first) ::_exit(9);
    ::_exit(sibling.id() == lock.id() && lock.signal() && !sibling.signal() ? 0 : 10);
  }
  EXPECT_EQ(exitStatusOf(world), 0);
}

TEST_F(CrossProcessLogTest, ATakenBackSetKeepsTheHoldOfALiveProcessOfTheUserAndNoUnitBeyondOne) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can start a process as another user";
  const key_t key = ::ftok(path.c_str(), 11);
  for (const bool heldByOurs : {true, false}) {
    SCOPED_TRACE(heldByOurs ? "held by a live process of this user" : "five units left by another user");
    const int older = ::semget(key, 2, IPC_CREAT | IPC_EXCL | 0666);
    ASSERT_NE(older, -1);
    ASSERT_EQ(::semctl(older, 1, SETVAL, 1), 0);
    pid_t holder = -1;
    if (heldByOurs) {
      // A process of an older build, which knew nothing of taking sets back.
      holder = startHolding([older] {
        sembuf take{1, -1, SEM_UNDO};
        return ::semop(older, &take, 1) == 0;
      });
      ASSERT_NE(holder, -1);
    } else {
      ASSERT_EQ(asNobody([older] { return ::semctl(older, 1, SETVAL, 5) == 0; }), 0);
    }
    BinaryLock lock, sibling;
    ASSERT_TRUE(lock.create(path, 11));
    ASSERT_TRUE(sibling.create(path, 11));
    EXPECT_EQ(lock.id(), older);
    if (heldByOurs) {
      EXPECT_FALSE(lock.signal()) << "the older process still holds it";
      endHolder(holder);
    }
    EXPECT_TRUE(lock.signal());
    EXPECT_FALSE(sibling.signal()) << "one unit, one holder";
    EXPECT_TRUE(lock.release());
    logfiles::removeLockOf(path);
  }
}

TEST_F(CrossProcessLogTest, AnotherUserTakingEverySemaphoreSetStopsNoLine) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can start a process as another user and make an IPC namespace";
  const pid_t child = ::fork();
  if (child == 0) {
    // A namespace of its own, so that using up its sets touches no other process of the machine.
    if (::unshare(CLONE_NEWIPC) != 0) ::_exit(4);
    std::ofstream("/proc/sys/kernel/sem") << "250 32000 32 8\n";  // at most 8 sets
    if (asNobody([] {
          while (::semget(IPC_PRIVATE, 1, 0666) != -1) {
          }
          return errno == ENOSPC;
        }) != 0)
      ::_exit(5);
    LogTargetDefault target(kIdentifier);
    target.setLogFile("VAV.log", folder.c_str());
    if (!LoggingCore::getInstance()->registerTarget(&target)) ::_exit(2);
    logLine("a line while no set can be had");
    logLine("and the next");
    LoggingCore::getInstance()->unregisterTarget(&target);
    ::_exit(0);
  }
  ASSERT_EQ(exitStatusOf(child), 0);
  EXPECT_THAT(messagesInFile(), testing::IsSupersetOf({"a line while no set can be had", "and the next"}));
}
