#include <signal.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/wait.h>
#include <unistd.h>

#include <future>

#include "os/Clock.h"
#include "prefstore/BraskSemaphores.h"
#include "prefstore/Logger.h"
#include "tests/prefstore/StoreFixture.h"
#include "tests/support/OtherUser.h"
#include "tests/support/OwnProcess.h"

namespace {

using testing::HasSubstr;
using testing::Not;

class LoggerTest : public StoreFixture {
protected:
  LoggerTest() {
    semaphores.insert(semaphores.end(), {{sandbox.path("tmp"), 4242},
                                         {sandbox.path("home"), 4343},
                                         {sandbox.path("home"), 99},
                                         {sandbox.path("home"), 98}});
  }

  Logger& logger = *Logger::getInstance();
};

TEST_F(LoggerTest, InfoLinesWaitForALevelAndTheLevelMapsOntoTheFile) {
  if (!inOwnProcess()) return runInOwnProcess();  // the store logger keeps the folder of its first use
  logger.logInfo("VESK", "too early %d", 1);
  logger.logWarn("VESK", "a warning %d", 1);
  EXPECT_THAT(logText(), Not(HasSubstr("too early")));
  EXPECT_THAT(logText(), HasSubstr("a warning 1"));

  logger.setLogLevel(Logger::kTrace, "VESK", nullptr);
  EXPECT_EQ(logger.getCurrentLogLevel(), tamsel::TRACE);
  logger.logTrace("VESK", "now traced");
  EXPECT_THAT(logText(), HasSubstr("now traced"));
  EXPECT_THAT(logText(), HasSubstr("Logging Level verbosity Set  to 6"));

  logger.setLogLevel(Logger::kFatal, nullptr, nullptr);
  EXPECT_EQ(logger.getCurrentLogLevel(), tamsel::FATAL);
  logger.setLogLevel(static_cast<Logger::Log_Level>(7), nullptr, "session-7");
  EXPECT_EQ(logger.getCurrentLogLevel(), tamsel::FATAL);
  logger.logFatal("VESK", "after the change");
  EXPECT_THAT(logText(), HasSubstr("session-7"));
}

TEST_F(LoggerTest, ALongLineIsCutAndAFormatInTheTextIsNotRead) {
  if (!inOwnProcess()) return runInOwnProcess();  // the store logger keeps the folder of its first use
  logger.logError("VESK", "%s", std::string(2000, 'x').c_str());
  logger.logError("VESK", "%s", "literal %s %n");
  const std::string text = logText();
  EXPECT_THAT(text, HasSubstr(std::string(1023, 'x') + "\n"));
  EXPECT_THAT(text, Not(HasSubstr(std::string(1024, 'x'))));
  EXPECT_THAT(text, HasSubstr("literal %s %n"));
}

TEST_F(LoggerTest, ScriptMessagesCarryTheirLevelAndComponent) {
  if (!inOwnProcess()) return runInOwnProcess();  // the store logger keeps the folder of its first use
  const std::tuple<const char*, tamsel::Log_Level, const char*, const char*> cases[] = {
      {"WARN|||Installer|||disk low", tamsel::WARN, "Installer", "disk low"},
      {"warn|||Installer|||disk low", tamsel::INFO, "Installer", "disk low"},
      {"FATAL|||a|||b|||c", tamsel::FATAL, "a", "b|||c"},
      {"no separators", tamsel::INFO, "", "no separators"}};
  for (const auto& [message, level, component, text] : cases) {
    tamsel::Log_Level parsedLevel = tamsel::TRACE;
    std::string parsedComponent;
    std::string parsedText;
    Logger::parseMessageFromScript(message, parsedLevel, parsedComponent, parsedText);
    EXPECT_EQ(parsedLevel, level) << message;
    EXPECT_EQ(parsedComponent, component) << message;
    EXPECT_EQ(parsedText, text) << message;
  }
  logger.logSimpleMessage("WARN|||Installer|||disk low");
  EXPECT_THAT(logText(), HasSubstr("Installer"));
}

TEST_F(LoggerTest, ADeploymentLockHasOneHolder) {
  BraskSystemLevelDeploymentLock first(4242);
  BraskSystemLevelDeploymentLock second(4242);
  EXPECT_TRUE(first.AcquireLock());
  EXPECT_FALSE(second.AcquireLock());
  EXPECT_TRUE(second.isLocked2());
  EXPECT_TRUE(first.releaseLock());
  EXPECT_TRUE(second.AcquireLock());
  EXPECT_TRUE(second.releaseLock());
  EXPECT_FALSE(second.isLocked());
}

TEST_F(LoggerTest, ACountingLockAdmitsItsMaximumAndIsRemovedWithItsLastObject) {
  {
    BraskSemaphoreLock lock(4343, 2, kLockTypeUser);
    BraskSemaphoreLock other(4343, 2, kLockTypeUser);
    EXPECT_FALSE(other.isLocked());
    EXPECT_TRUE(lock.AcquireLock());
    EXPECT_TRUE(lock.AcquireLock());
    EXPECT_FALSE(other.AcquireLock());
    EXPECT_EQ(other.getCurrentLockCount(), 0);
    EXPECT_TRUE(other.isLocked());
  }
  BraskSemaphoreLock fresh(4343, 2, kLockTypeUser);
  EXPECT_EQ(fresh.getCurrentLockCount(), 2);
}

TEST_F(LoggerTest, TwoObjectsOfOneFlagShareOneUnit) {
  BraskBinarySemaphore first;
  BraskBinarySemaphore second;
  const std::string home = sandbox.path("home");
  ASSERT_TRUE(first.create(home.c_str(), 99));
  ASSERT_TRUE(second.create(home.c_str(), 99));
  EXPECT_TRUE(first.signal());
  EXPECT_FALSE(second.signal());
  EXPECT_TRUE(first.release());
  EXPECT_TRUE(second.signal());
  EXPECT_EQ(first.getCount(), 0);
  EXPECT_TRUE(second.release());
  EXPECT_TRUE(first.finalize());
  EXPECT_TRUE(second.finalize());
}

TEST_F(LoggerTest, NoOtherUserCanHoldUpOrChangeALogFlag) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can start a process as another user";
  const std::string home = sandbox.path("home");
  // Made first by another user, open to all, its lock taken from the start.
  const key_t key = ::ftok(home.c_str(), 99);
  ASSERT_EQ(asNobody([key] { return ::semget(key, 2, IPC_CREAT | IPC_EXCL | 0666) != -1; }), 0);
  const int squatted = ::semget(key, 0, 0);
  BraskBinarySemaphore flag;
  ASSERT_TRUE(flag.create(home.c_str(), 99));
  std::future<void> taken = std::async(std::launch::async, [&] { EXPECT_TRUE(flag.tryWait()); });
  ASSERT_TRUE(endsInTime(taken, [&] { ::semctl(squatted, 0, IPC_RMID); })) << "the flag waited for another user";
  taken.wait();  // joins its thread, which the child forked below must not find
  EXPECT_TRUE(flag.release());

  BraskBinarySemaphore fresh;
  ASSERT_TRUE(fresh.create(home.c_str(), 98));
  const int id = ::semget(::ftok(home.c_str(), 98), 0, 0);
  ASSERT_NE(id, -1);
  EXPECT_EQ(asNobody([id] {
              sembuf take{1, -1, IPC_NOWAIT};
              return ::semop(id, &take, 1) == -1 && ::semctl(id, 1, SETVAL, 0) == -1;
            }),
            0);
  EXPECT_TRUE(fresh.signal()) << "still free";
  EXPECT_TRUE(fresh.release());
  ::semctl(squatted, 0, IPC_RMID);
}

TEST_F(LoggerTest, AWaitForALogFlagThatAnotherProcessKeepsEnds) {
  const std::string home = sandbox.path("home");
  int held[2];
  ASSERT_EQ(::pipe(held), 0);
  const pid_t holder = ::fork();
  if (holder == 0) {
    BraskBinarySemaphore flag;
    if (!flag.create(home.c_str(), 98) || !flag.tryWait() || ::write(held[1], "h", 1) != 1) ::_exit(2);
    ::pause();
    ::_exit(0);
  }
  char byte;
  ASSERT_EQ(::read(held[0], &byte, 1), 1);
  ::close(held[0]);
  ::close(held[1]);
  const auto endHolder = [holder] {
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
  };

  BraskBinarySemaphore flag;
  ASSERT_TRUE(flag.create(home.c_str(), 98));
  os::Clock::setSpeed(os::Clock::kFastest);
  std::future<void> waited = std::async(std::launch::async, [&] { EXPECT_FALSE(flag.tryWait()); });
  ASSERT_TRUE(endsInTime(waited, endHolder)) << "the flag waited without end";
  endHolder();
  EXPECT_TRUE(flag.tryWait()) << "the holder's unit came back when it ended";
  EXPECT_TRUE(flag.release());
}

}  // namespace
