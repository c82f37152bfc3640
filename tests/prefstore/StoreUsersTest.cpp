#include <fcntl.h>
#include <sqlite3.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <sstream>

#include "include/vesk_native.h"
#include "tests/prefstore/SessionProcess.h"
#include "tests/prefstore/StoreFixture.h"

namespace {

/// Two users, nobody and daemon, on one store in a folder that both may write.
class StoreUsersTest : public StoreFixture {
protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "two users need a test that runs as root";
    ASSERT_EQ(::chmod(sandbox.root().c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(shared.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 0777), 0);
  }

  std::string as(const char* user, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"--as", user});
    return client(std::move(arguments));
  }

  /// The keys of the rows in the file, read beside the store.
  std::set<std::string> keysInFile() {
    std::set<std::string> keys;
    sqlite3* raw = nullptr;
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_exec(
        raw, "SELECT key FROM vesk_data",
        [](void* out, int, char** row, char**) {
          static_cast<std::set<std::string>*>(out)->insert(row[0] ? row[0] : "");
          return 0;
        },
        &keys, nullptr);
    sqlite3_close(raw);
    return keys;
  }

  static std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

  struct stat fileStatus() const {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0);
    return status;
  }

  const std::string shared = sandbox.path("shared");
  const std::string path = shared + "/vesk.db";
};

TEST_F(StoreUsersTest, AWriteThisUserCannotMakeFailsAndLeavesTheFileToItsOwner) {
  ASSERT_EQ(as("nobody", {"set", path, "Prefs", "General", "theirs", "kept"}), "0");
  const struct stat before = fileStatus();

  EXPECT_EQ(as("daemon", {"set", path, "Prefs", "General", "mine", "refused"}), "-1");
  EXPECT_EQ(as("daemon", {"set", path, "Prefs", "General", "mine", "refused"}), "-1");
  const struct stat after = fileStatus();
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(as("nobody", {"get", path, "Prefs", "General", "theirs"}), "0 kept");
  EXPECT_EQ(keysInFile(), std::set<std::string>{"theirs"});
}

TEST_F(StoreUsersTest, AnotherUsersSetInTheMiddleOfTheOwnersWritesCostsTheOwnerNoRecord) {
  const auto earlier = lines(as("nobody", {"write-many", path, "earlier", "300"}));
  ASSERT_EQ(earlier.size(), 300u);

  const os::Descriptor output(::memfd_create("writer", 0));
  const std::string written = "/proc/self/fd/" + std::to_string(output.get());
  auto writer = os::ChildProcess::start(
      {standins::builtFile("vesk-client"), {"--as", "nobody", "write-many", path, "later", "150"}},
      {-1, output.get(), -1});
  ASSERT_TRUE(writer);
  ASSERT_TRUE(eventually([&] { return lines(os::readFile(written).value_or("")).size() >= 10; }));
  EXPECT_EQ(as("daemon", {"set", path, "Prefs", "General", "k", "v"}), "-1");
  EXPECT_EQ(writer->wait(), 0);

  auto answered = lines(os::readFile(written).value_or(""));
  EXPECT_EQ(answered.size(), 150u);
  answered.insert(answered.end(), earlier.begin(), earlier.end());
  const auto kept = keysInFile();
  int lost = 0;
  for (const std::string& key : answered) lost += kept.contains(key) ? 0 : 1;
  EXPECT_EQ(lost, 0) << "of " << answered.size();
  EXPECT_EQ(fileStatus().st_uid, 65534u);
}

TEST_F(StoreUsersTest, AFileWithATransactionOnlyItsOwnerCanRollBackIsKeptForThem) {
  ASSERT_EQ(lines(as("nobody", {"write-many", path, "k", "50"})).size(), 50u);
  {
    SessionProcess writer("vesk-client", {"--as", "nobody", "hold-write", path});
    ASSERT_EQ(writer.answer(), "written");
    writer.kill();
  }
  ASSERT_TRUE(utilFileExitsAtPath(path + "-journal")) << "no transaction was left to roll back";
  const struct stat before = fileStatus();

  // The other user cannot roll it back: the call fails, and does not say that there is no record.
  EXPECT_EQ(as("daemon", {"get", path, "Writers", "Many", "k-1"}), "noref");
  EXPECT_EQ(as("daemon", {"set", path, "Writers", "Many", "k-1", "other"}), "noref");
  const struct stat after = fileStatus();
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_uid, 65534u);

  // The owner's next open rolls the transaction back, and every record is there.
  for (int i = 0; i < 50; i += 7) {
    EXPECT_EQ(as("nobody", {"get", path, "Writers", "Many", "k-" + std::to_string(i)}), "0 value-" + std::to_string(i));
  }
  EXPECT_EQ(keysInFile().size(), 50u);
}

}  // namespace

namespace {

/// Flips one bit of the first byte of the root page of the table `name` in the file at `path`.
void damageRootPage(const std::string& path, const char* name) {
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* query = nullptr;
  sqlite3_prepare_v2(raw, "SELECT rootpage FROM sqlite_master WHERE name = ?", -1, &query, nullptr);
  sqlite3_bind_text(query, 1, name, -1, SQLITE_STATIC);
  const off_t page = sqlite3_step(query) == SQLITE_ROW ? sqlite3_column_int(query, 0) : 0;
  sqlite3_finalize(query);
  sqlite3_close(raw);
  ASSERT_GT(page, 0);
  const os::Descriptor file(::open(path.c_str(), O_RDWR));
  unsigned char type = 0;
  ASSERT_EQ(::pread(file.get(), &type, 1, (page - 1) * 4096), 1);
  type ^= 0x01;
  ASSERT_EQ(::pwrite(file.get(), &type, 1, (page - 1) * 4096), 1);
}

TEST_F(StoreUsersTest, AProcessOfRootLeavesAnotherUsersRecordsAndFileTheirs) {
  for (const bool damaged : {false, true}) {
    SCOPED_TRACE(damaged ? "a damaged file" : "a sound file");
    ::unlink(path.c_str());
    ASSERT_EQ(lines(as("nobody", {"write-many", path, "k", "20"})).size(), 20u);
    if (damaged) damageRootPage(path, "vesk_meta");

    // Each user's values are under keys of their own, so root opens none of them, and deletes none either.
    EXPECT_EQ(client({"get", path, "Writers", "Many", "k-3"}), "-10 ");
    EXPECT_EQ(fileStatus().st_uid, 65534u);
    EXPECT_EQ(as("nobody", {"set", path, "Writers", "Many", "k-20", "value-20"}), "0");
    for (int i = 0; i <= 20; ++i) {
      EXPECT_EQ(as("nobody", {"get", path, "Writers", "Many", "k-" + std::to_string(i)}),
                "0 value-" + std::to_string(i));
    }
  }
}

}  // namespace
