#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <random>
#include <set>
#include <sstream>

#include "include/vesk.h"
#include "os/Descriptor.h"
#include "prefstore/veskDb.h"
#include "tests/prefstore/SessionProcess.h"
#include "tests/prefstore/StoreFixture.h"

namespace {

using testing::HasSubstr;
using testing::Not;

class StoreProcessesTest : public StoreFixture {};

TEST_F(StoreProcessesTest, AValueSetByOneProcessReadsInTheNextAndIsNeverStoredOrLoggedInTheClear) {
  const std::string secret = "hunter2-plain-token";
  ASSERT_EQ(set("token", secret), "0");
  EXPECT_EQ(get("token"), "0 " + secret);

  EXPECT_THAT(os::readFile(database).value_or(""), Not(HasSubstr(secret)));
  const std::string log = logText();
  EXPECT_THAT(log, HasSubstr("Successfully updated vesk.db"));
  EXPECT_THAT(log, Not(HasSubstr(secret)));
}

TEST_F(StoreProcessesTest, ValuesFollowTheSerialAndOutliveANewNetworkInterface) {
  ASSERT_EQ(set("k", "under A"), "0");
  useIdentity(kSerialA, kMacB);
  EXPECT_EQ(get("k"), "0 under A");

  // Neither key opens it on another machine: the record goes, once.
  useIdentity(kSerialB, kMacB);
  EXPECT_EQ(get("k"), "-10 ");
  EXPECT_EQ(get("k"), "-8 ");
}

TEST_F(StoreProcessesTest, ValuesWrittenWithoutAnIdentityReadOnceOneAppears) {
  useIdentity(nullptr, nullptr);
  ASSERT_EQ(set("k", "anonymous"), "0");
  EXPECT_EQ(get("k"), "0 anonymous");
  for (const auto& [serial, mac] : {std::pair<const char*, const char*>{kSerialA, nullptr}, {nullptr, kMacA}}) {
    useIdentity(serial, mac);
    EXPECT_EQ(get("k"), "0 anonymous") << (serial ? "serial" : "mac");
  }
}

TEST_F(StoreProcessesTest, AFileLockedByAnotherProcessIsKeptAndRefusedUntilReleased) {
  for (int i = 0; i < 5; ++i) ASSERT_EQ(set("k" + std::to_string(i), "v" + std::to_string(i)), "0");
  os::Clock::setSpeed(1000);  // the busy waits take 15 s

  SessionProcess holder("vesk-client", {"hold", database});
  ASSERT_EQ(holder.answer(), "locked");
  const auto start = os::Clock::now();
  EXPECT_EQ(vesk_createLibRef(database.c_str()), nullptr);
  // The first query gets its six runs, each after the connection's own wait.
  EXPECT_GE(os::Clock::now() - start, 6 * (2000ms + 500ms));

  // A fresh connection must read the schema to prepare a query on the records: already that is busy, and retried.
  sqlite3* connection = nullptr;
  ASSERT_EQ(sqlite3_open_v2(database.c_str(), &connection, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  std::string value;
  const auto prepared = os::Clock::now();
  EXPECT_EQ(executeGeneralSQLQuery(connection, "SELECT value FROM vesk_data", &value), kKiptoErrBusy);
  EXPECT_GE(os::Clock::now() - prepared, 6 * 500ms);
  sqlite3_close(connection);
  holder.end();

  for (int i = 0; i < 5; ++i) EXPECT_EQ(get("k" + std::to_string(i)), "0 v" + std::to_string(i));
}

/// A vesk-client that writes, and prints each key whose set answered 0.
struct Writer {
  explicit Writer(std::vector<std::string> arguments) : output(::memfd_create("writer", 0)) {
    process =
        os::ChildProcess::start({standins::builtFile("vesk-client"), std::move(arguments)}, {-1, output.get(), -1});
  }

  os::Descriptor output;
  std::optional<os::ChildProcess> process;
};

/// Reads back each key that the writers printed; the number of keys. A key ends in the number of its value.
int expectEveryAnsweredSetReads(const std::string& database, const std::vector<std::unique_ptr<Writer>>& writers) {
  void* ref = vesk_createLibRef(database.c_str());
  EXPECT_NE(ref, nullptr);
  int answered = 0;
  for (const auto& writer : writers) {
    std::istringstream keys(os::readFile("/proc/self/fd/" + std::to_string(writer->output.get())).value_or(""));
    for (std::string key; std::getline(keys, key);) {
      if (keys.eof()) break;  // a line cut by a kill was never answered
      char buffer[64] = {};
      char* data = buffer;
      int size = sizeof buffer;
      EXPECT_EQ(vesk_getValueForKey(ref, "Writers", "Many", key.c_str(), &data, &size, true), 0) << key;
      EXPECT_EQ(std::string(buffer), "value-" + key.substr(key.rfind('-') + 1)) << key;
      ++answered;
    }
  }
  EXPECT_EQ(vesk_freeLibRef(&ref), 0);
  return answered;
}

TEST_F(StoreProcessesTest, EveryAnsweredWriteSurvivesAWriterKilledAtRandom) {
  ASSERT_EQ(set("seed", "x"), "0");  // the schema exists before the writers race
  constexpr int kWriters = 3;
  constexpr int kWrites = 150;
  std::vector<std::unique_ptr<Writer>> writers;
  for (int i = 0; i < kWriters; ++i) {
    writers.push_back(std::make_unique<Writer>(
        std::vector<std::string>{"write-many", database, "w" + std::to_string(i), std::to_string(kWrites)}));
    ASSERT_TRUE(writers.back()->process);
  }
  std::mt19937 random(std::random_device{}());
  os::Clock::sleep(std::chrono::milliseconds(std::uniform_int_distribution(20, 400)(random)));
  writers[0]->process->kill();
  for (int i = 1; i < kWriters; ++i) EXPECT_EQ(writers[i]->process->wait(), 0);
  EXPECT_GE(expectEveryAnsweredSetReads(database, writers), kWrites);
}

TEST_F(StoreProcessesTest, EveryAnsweredSetReadsWhileThreadsOfSeveralProcessesMakeAndFreeReferences) {
  ASSERT_EQ(set("seed", "x"), "0");
  constexpr int kProcesses = 4;
  constexpr int kThreads = 8;
  constexpr int kSets = 40;
  std::vector<std::unique_ptr<Writer>> writers;
  for (int i = 0; i < kProcesses; ++i) {
    writers.push_back(std::make_unique<Writer>(std::vector<std::string>{
        "threads", database, "p" + std::to_string(i), std::to_string(kThreads), std::to_string(kSets)}));
    ASSERT_TRUE(writers.back()->process);
  }
  for (const auto& writer : writers) EXPECT_EQ(writer->process->wait(), 0);
  EXPECT_GT(expectEveryAnsweredSetReads(database, writers), 0);
}

/// This process's POSIX locks on the file at `path`, as the kernel lists them.
int locksOn(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0);
  const std::string inode = ":" + std::to_string(status.st_ino) + " ";
  const std::string owner = " " + std::to_string(::getpid()) + " ";
  std::istringstream lines(os::readFile("/proc/locks").value_or(""));
  int count = 0;
  for (std::string line; std::getline(lines, line);) {
    const bool ours = line.find("POSIX") != std::string::npos && line.find(owner) != std::string::npos &&
                      line.find(inode) != std::string::npos;
    count += ours ? 1 : 0;
  }
  return count;
}

TEST_F(StoreProcessesTest, MakingAReferenceKeepsEveryLockThatTheProcessHoldsOnTheFile) {
  ASSERT_EQ(set("k", "v"), "0");
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(database.c_str(), &holder), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  const int held = locksOn(database);
  ASSERT_GT(held, 0);

  os::Clock::setSpeed(1000);  // the file stays busy for the new reference
  // The kernel may list the ranges of the held lock in more lines once another connection has asked; none may go.
  void* ref = vesk_createLibRef(database.c_str());
  EXPECT_GE(locksOn(database), held);
  vesk_freeLibRef(&ref);
  EXPECT_GE(locksOn(database), held);

  EXPECT_EQ(sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(holder);
  EXPECT_EQ(get("k"), "0 v");
}

TEST_F(StoreProcessesTest, ALoggingProcessGoesOnWhenTheSemaphoresCreatorIsKilled) {
  constexpr int kWrites = 120;
  auto first =
      os::ChildProcess::start({standins::builtFile("vesk-client"), {"write-many", database, "first", "100000"}});
  ASSERT_TRUE(first);
  ASSERT_TRUE(eventually([&] { return logText().find("key:first-5 ") != std::string::npos; }));
  auto second = os::ChildProcess::start(
      {standins::builtFile("vesk-client"), {"write-many", database, "second", std::to_string(kWrites)}});
  ASSERT_TRUE(second);
  ASSERT_TRUE(eventually([&] { return logText().find("key:second-3 ") != std::string::npos; }));
  first->kill();
  EXPECT_EQ(second->wait(os::Clock::after(60s)), 0);

  std::istringstream lines(logText());
  int secondLines = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) continue;  // one message ends in a line feed of its own
    EXPECT_THAT(line, testing::MatchesRegex(R"(^[0-9/]+ [0-9:]+ \| \[[A-Z]+\] \| .*)")) << line;
    if (line.find("Successfully updated vesk.db for fields domain:Writers subdomain:Many key:second-") !=
        std::string::npos) {
      EXPECT_THAT(line, testing::EndsWith("in vesk_setValueForKey"));
      ++secondLines;
    }
  }
  EXPECT_EQ(secondLines, kWrites);
}

}  // namespace
