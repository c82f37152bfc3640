#include <sys/mman.h>
#include <unistd.h>

#include <random>
#include <set>
#include <sstream>

#include "include/vesk.h"
#include "os/Descriptor.h"
#include "prefstore/veskDb.h"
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

/// A child holding an exclusive lock on the file until it is released.
class LockHolder {
public:
  explicit LockHolder(const std::string& database) {
    int input[2];
    int output[2];
    EXPECT_EQ(::pipe(input), 0);
    EXPECT_EQ(::pipe(output), 0);
    m_input.reset(input[1]);
    const os::Descriptor childInput(input[0]);
    const os::Descriptor childOutput(output[1]);
    m_output.reset(output[0]);
    m_child = os::ChildProcess::start({standins::builtFile("vesk-client"), {"hold", database}},
                                      {childInput.get(), childOutput.get(), -1});
  }

  bool locked() {
    char text[16] = {};
    return m_child && ::read(m_output.get(), text, sizeof text - 1) > 0 && std::string(text) == "locked\n";
  }

  void release() {
    m_input.reset();
    if (m_child) m_child->wait();
  }

private:
  os::Descriptor m_input;
  os::Descriptor m_output;
  std::optional<os::ChildProcess> m_child;
};

TEST_F(StoreProcessesTest, AFileLockedByAnotherProcessIsKeptAndRefusedUntilReleased) {
  for (int i = 0; i < 5; ++i) ASSERT_EQ(set("k" + std::to_string(i), "v" + std::to_string(i)), "0");
  os::Clock::setSpeed(1000);  // the busy waits take 15 s

  LockHolder holder(database);
  ASSERT_TRUE(holder.locked());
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
  holder.release();

  for (int i = 0; i < 5; ++i) EXPECT_EQ(get("k" + std::to_string(i)), "0 v" + std::to_string(i));
}

TEST_F(StoreProcessesTest, EveryAnsweredWriteSurvivesAWriterKilledAtRandom) {
  ASSERT_EQ(set("seed", "x"), "0");  // the schema exists before the writers race
  constexpr int kWriters = 3;
  constexpr int kWrites = 150;
  struct Writer {
    os::Descriptor output;
    std::optional<os::ChildProcess> process;
  };
  std::vector<Writer> writers(kWriters);
  for (int i = 0; i < kWriters; ++i) {
    writers[i].output.reset(::memfd_create("writer", 0));
    writers[i].process =
        os::ChildProcess::start({standins::builtFile("vesk-client"),
                                 {"write-many", database, "w" + std::to_string(i), std::to_string(kWrites)}},
                                {-1, writers[i].output.get(), -1});
    ASSERT_TRUE(writers[i].process);
  }
  std::mt19937 random(std::random_device{}());
  os::Clock::sleep(std::chrono::milliseconds(std::uniform_int_distribution(20, 400)(random)));
  writers[0].process->kill();
  for (int i = 1; i < kWriters; ++i) EXPECT_EQ(writers[i].process->wait(), 0);

  void* ref = vesk_createLibRef(database.c_str());
  ASSERT_NE(ref, nullptr);
  int answered = 0;
  for (const Writer& writer : writers) {
    std::istringstream keys(os::readFile("/proc/self/fd/" + std::to_string(writer.output.get())).value_or(""));
    for (std::string key; std::getline(keys, key);) {
      if (keys.eof()) break;  // a line cut by the kill was never answered
      char buffer[64] = {};
      char* data = buffer;
      int size = sizeof buffer;
      ASSERT_EQ(vesk_getValueForKey(ref, "Writers", "Many", key.c_str(), &data, &size, true), 0) << key;
      EXPECT_EQ(std::string(buffer), "value-" + key.substr(key.find('-') + 1));
      ++answered;
    }
  }
  EXPECT_GE(answered, kWrites);
  EXPECT_EQ(vesk_freeLibRef(&ref), 0);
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
