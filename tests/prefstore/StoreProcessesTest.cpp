/*
 * Checks the store as several processes share it: values written by one and read by the next, a
 * file locked or damaged while others use it, and writers killed in mid-run. Other processes take
 * part as one-shot clients, as a SessionProcess that answers line by line, or as long-running
 * writers, while this process adds its own references and bare SQLite connections. The racing
 * tests take an answer as a promise: a set answered 0 must read back later, while a refused one
 * may be missing. Long busy waits are shortened by speeding up os::Clock.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <memory>
#include <random>
#include <set>
#include <sstream>

#include "include/vesk.h"
#include "os/Descriptor.h"
#include "prefstore/veskDb.h"
#include "tests/prefstore/SessionProcess.h"
#include "tests/prefstore/StoreFile.h"
#include "tests/prefstore/StoreFixture.h"
#include "tests/prefstore/StoreWriters.h"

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
  // The line of the write must be there, or the absence of the secret would prove little.
  EXPECT_THAT(log, HasSubstr("Successfully updated vesk.db"));
  EXPECT_THAT(log, Not(HasSubstr(secret)));
}

TEST_F(StoreProcessesTest, ValuesFollowTheSerialAndOutliveANewNetworkInterface) {
  ASSERT_EQ(set("k", "under A"), "0");
  // Each client call is a new process and takes up the changed identity. With the same serial and
  // another MAC address the value still opens.
  useIdentity(kSerialA, kMacB);
  EXPECT_EQ(get("k"), "0 under A");

  // Neither key opens it on another machine: the record goes, once.
  useIdentity(kSerialB, kMacB);
  // The client prints the status, a space and the value, so a failed get ends in a bare space.
  EXPECT_EQ(get("k"), "-10 ");
  EXPECT_EQ(get("k"), "-8 ");
}

TEST_F(StoreProcessesTest, ValuesWrittenWithoutAnIdentityReadOnceOneAppears) {
  useIdentity(nullptr, nullptr);
  ASSERT_EQ(set("k", "anonymous"), "0");
  EXPECT_EQ(get("k"), "0 anonymous");
  // First only the serial exists, then only the MAC address. The second pass also shows that the
  // read under the serial left the record readable without it.
  for (const auto& [serial, mac] : {std::pair<const char*, const char*>{kSerialA, nullptr}, {nullptr, kMacA}}) {
    useIdentity(serial, mac);
    EXPECT_EQ(get("k"), "0 anonymous") << (serial ? "serial" : "mac");
  }
}

TEST_F(StoreProcessesTest, AFileLockedByAnotherProcessIsKeptAndRefusedUntilReleased) {
  for (int i = 0; i < 5; ++i) ASSERT_EQ(set("k" + std::to_string(i), "v" + std::to_string(i)), "0");
  os::Clock::setSpeed(1000);  // the busy waits take 15 s

  SessionProcess holder("vesk-client", {"hold", database});
  // The answer means that the lock is held; without waiting for it, the open below could come
  // first.
  ASSERT_EQ(holder.answer(), "locked");
  const auto start = os::Clock::now();
  EXPECT_EQ(vesk_createLibRef(database.c_str()), nullptr);
  // The first query gets its six runs, each after the connection's own wait.
  EXPECT_GE(os::Clock::now() - start, 6 * (2000ms + 500ms));

  // A fresh connection must read the schema to prepare a query on the records: already that is busy, and retried.
  sqlite3* connection = nullptr;
  // Opening does not read the file, so it succeeds despite the lock. This bare connection has no
  // busy timeout, so the bound below counts only six pauses of 500 ms, 3 s in all.
  ASSERT_EQ(sqlite3_open_v2(database.c_str(), &connection, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  std::string value;
  const auto prepared = os::Clock::now();
  EXPECT_EQ(executeGeneralSQLQuery(connection, "SELECT value FROM vesk_data", &value), kKiptoErrBusy);
  EXPECT_GE(os::Clock::now() - prepared, 6 * 500ms);
  sqlite3_close(connection);
  holder.end();

  for (int i = 0; i < 5; ++i) EXPECT_EQ(get("k" + std::to_string(i)), "0 v" + std::to_string(i));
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
  // A moment between 20 and 400 ms, drawn anew on each run, lets the kill fall at different points
  // of the writes.
  os::Clock::sleep(std::chrono::milliseconds(std::uniform_int_distribution(20, 400)(random)));
  writers[0]->process->kill();
  for (int i = 1; i < kWriters; ++i) EXPECT_EQ(writers[i]->process->wait(), 0);
  // The two survivors are asked for 2 x 150 = 300 writes, so the bound of 150 does not depend on
  // how far the killed one came.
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
  // Sets may be refused under this load, so no fixed count is demanded.
  EXPECT_GT(expectEveryAnsweredSetReads(database, writers), 0);
}

/// This process's POSIX locks on the file at `path`, as the kernel lists them.
int locksOn(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0);
  // In /proc/locks the inode follows a colon and ends at a space, and the process id stands
  // between spaces. These delimiters keep inode 567 from matching :1567 and process 12 from
  // matching 123.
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
  // POSIX locks belong to the process, and closing any descriptor of a file drops all that it
  // holds there. A reference that opened and closed the file on the side would silently take this
  // connection's lock away.
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  const int held = locksOn(database);
  // An unreadable /proc/locks counts as 0 and stops the test here, before the comparisons below
  // could pass for nothing.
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

TEST_F(StoreProcessesTest, ARepairOfAFileOfWhichNothingReadsKeepsEveryLockThatTheProcessHoldsOnTheFile) {
  for (int i = 0; i < 20; ++i) ASSERT_EQ(set("k" + std::to_string(i), "v" + std::to_string(i)), "0");
  // Neither a walk of the records' only page nor the index's way to it reads a record.
  Page(database, rootPage(database, "vesk_data")).flip(0, 0x01);
  sqlite3* reader = nullptr;
  ASSERT_EQ(sqlite3_open(database.c_str(), &reader), SQLITE_OK);
  // BEGIN takes no lock by itself; the SELECT takes the shared one, which stays until COMMIT. It
  // reads vesk_meta because the page of vesk_data is already damaged.
  ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM vesk_meta", nullptr, nullptr, nullptr), SQLITE_OK);
  const int held = locksOn(database);
  ASSERT_GT(held, 0);

  os::Clock::setSpeed(1000);  // the repair waits out the read
  void* ref = vesk_createLibRef(database.c_str());
  if (ref) vesk_setValueForKey(ref, "Prefs", "General", "k", "v");
  vesk_freeLibRef(&ref);
  os::Clock::setSpeed(1);
  EXPECT_GE(locksOn(database), held);
  EXPECT_EQ(sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(reader);
}

TEST_F(StoreProcessesTest, EverySetAnsweredWhileAnotherProcessRepairsTheRecordsTableReadsBack) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const std::string path = sandbox.path("round" + std::to_string(round) + "/vesk.db");
    ASSERT_EQ(client({"set", path, "Prefs", "General", "seed", "x"}), "0");
    sqlite3* filler = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &filler), SQLITE_OK);
    // Adds 20001 rows, i from 0 to 20000, so that the table outgrows one page and its root becomes
    // an interior page.
    ASSERT_EQ(sqlite3_exec(filler,
                           "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) INSERT "
                           "INTO vesk_data SELECT 'Filler', 'Rows', 'f' || i, hex(randomblob(40)) FROM n",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(filler);
    // The writer's reference is made before the damage and writes all along the repair.
    SessionProcess writer;
    ASSERT_EQ(writer.ask("open " + path), "0");
    ASSERT_EQ(writer.ask("0 set Writers Many before-0 value-0"), "0");
    const long root = rootPage(path, "vesk_data");
    ASSERT_EQ(Page(path, root).byte(0), 0x05u);  // an interior page: no record reads without it
    // Pages count from 1, so page 3 would start at 2 x 4096 = 8192. The type byte goes from 0x05
    // to 0x04, which is no page type, and the advanced change counter makes the writer's open
    // connection drop its cached pages.
    plantDamage(path, (root - 1) * kPage, 0x04);
    auto repairing = std::async(std::launch::async, [&] {
      return client({"set", path, "Prefs", "General", "k", "v"});
    });
    std::vector<std::string> answered;
    for (int i = 0; i < 40; ++i) {
      const std::string key = "after-" + std::to_string(i);
      if (writer.ask("0 set Writers Many " + key + " value-" + std::to_string(i)) == "0") answered.push_back(key);
    }
    EXPECT_EQ(repairing.get(), "0");
    EXPECT_EQ(writer.end(), 0);
    EXPECT_FALSE(answered.empty());
    for (const std::string& key : answered) {
      EXPECT_EQ(client({"get", path, "Writers", "Many", key}), "0 value-" + key.substr(key.rfind('-') + 1)) << key;
    }
    EXPECT_EQ(client({"get", path, "Prefs", "General", "k"}), "0 v");
    EXPECT_EQ(integrity(path), "ok");
  }
}

TEST_F(StoreProcessesTest, ALoggingProcessGoesOnWhenTheSemaphoresCreatorIsKilled) {
  constexpr int kWrites = 120;
  // It starts alone and so is the first to log, and it has enough writes ahead to be still running
  // when it is killed.
  auto first =
      os::ChildProcess::start({standins::builtFile("vesk-client"), {"write-many", database, "first", "100000"}});
  ASSERT_TRUE(first);
  // The space after the key keeps first-50 from counting as first-5.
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
    // Two messages written into each other would break this pattern or the count below.
    EXPECT_THAT(line, testing::MatchesRegex(R"(^[0-9/]+ [0-9:]+ \| \[[A-Z]+\] \| .*)")) << line;
    if (line.find("Successfully updated vesk.db for fields domain:Writers subdomain:Many key:second-") !=
        std::string::npos) {
      EXPECT_THAT(line, testing::EndsWith("in vesk_setValueForKey"));
      ++secondLines;
    }
  }
  // Every write of the second process must have its line, those around the kill included.
  EXPECT_EQ(secondLines, kWrites);
}

}  // namespace
