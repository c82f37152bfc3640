/*
 * Calls the store's C interface inside the test process and checks status codes, returned texts
 * and lists. StoreApiTest keeps one reference open on the fixture's file for the length of a test,
 * and its helpers write and read under Prefs and General through it. Some tests change the file
 * behind that reference, by a bare SQLite connection or raw bytes, and check what the next call
 * makes of it. The thread test derives from StoreFixture directly, so no reference exists before
 * its threads make theirs.
 */
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "include/vesk.h"
#include "os/Descriptor.h"
#include "tests/prefstore/StoreFixture.h"

namespace {

using testing::HasSubstr;
using testing::Not;

/// A reference on the fixture's file, freed at the end.
class StoreApiTest : public StoreFixture {
protected:
  // The base part is built first, so the machine identity and `database` are set before the
  // reference is made. ASSERT cannot stand here, because it returns from its function with a value
  // that a constructor does not allow.
  StoreApiTest() : ref(vesk_createLibRef(database.c_str())) { EXPECT_NE(ref, nullptr); }
  ~StoreApiTest() override { EXPECT_EQ(vesk_freeLibRef(&ref), 0); }

  int setValue(const char* key, const char* value) { return vesk_setValueForKey(ref, "Prefs", "General", key, value); }

  /// The result, and the value read into a buffer of `size` bytes.
  std::pair<int, std::string> read(const char* key, int size = 256, bool encrypted = true) {
    // The fill of 'x' means that a terminator found in the buffer was written by the call. A size
    // of zero or less still gets one byte, which keeps the pointer non-null.
    std::vector<char> buffer(size > 0 ? size : 1, 'x');
    char* data = buffer.data();
    // The needed size is written back into the local `size`, which callers of this helper do not
    // see.
    const int result = vesk_getValueForKey(ref, "Prefs", "General", key, &data, &size, encrypted);
    return {result, result == 0 ? std::string(buffer.data()) : ""};
  }

  /// Runs SQL on the file beside the store.
  void sql(const std::string& statement) {
    sqlite3* connection = nullptr;
    ASSERT_EQ(sqlite3_open(database.c_str(), &connection), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(connection, statement.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(connection);
  }

  void* ref;
};

TEST_F(StoreApiTest, AValueComesBackDecryptedOrAsStoredHexInABufferOfTheReportedSize) {
  // These are 16 characters. With 16 bytes of padding they make 32 bytes, stored as 2 x 32 = 64
  // hex digits.
  const std::string value = "sixteen bytes!!!";
  ASSERT_EQ(setValue("k", value.c_str()), 0);
  EXPECT_EQ(read("k"), std::pair(0, value));

  const auto [result, stored] = read("k", 256, false);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(stored.size(), 64u);  // the padding adds a whole block
  EXPECT_EQ(stored.find_first_not_of("0123456789ABCDEF"), std::string::npos);

  // Without a buffer the call only reports the size: 16 characters and the terminator make 17.
  int size = 0;
  EXPECT_EQ(vesk_getValueForKey(ref, "Prefs", "General", "k", nullptr, &size, true), 0);
  EXPECT_EQ(size, 17);
  EXPECT_EQ(read("k", 17), std::pair(0, value));
  // 16 would hold the text but not its terminator, and -5 must not pass for a large unsigned size.
  // Both still get the needed 17 reported.
  for (const int tooSmall : {16, -5}) {
    std::vector<char> buffer(32);
    char* data = buffer.data();
    int given = tooSmall;
    EXPECT_EQ(vesk_getValueForKey(ref, "Prefs", "General", "k", &data, &given, true), -4);
    EXPECT_EQ(given, 17);
  }
}

TEST_F(StoreApiTest, AnEmptyValueIsStoredAsEmptyText) {
  ASSERT_EQ(setValue("empty", ""), 0);
  int size = 0;
  EXPECT_EQ(vesk_getValueForKey(ref, "Prefs", "General", "empty", nullptr, &size, true), 0);
  // The one byte is the terminator. An empty value thus differs from a missing record, which gives
  // -8.
  EXPECT_EQ(size, 1);
  EXPECT_EQ(read("empty", 1), std::pair(0, std::string()));
}

TEST_F(StoreApiTest, BadArgumentsAreRefusedBeforeTheFileIsTouched) {
  char buffer[8];
  char* data = buffer;
  char* noBuffer = nullptr;
  int size = sizeof buffer;
  VeskData** list = nullptr;
  // Each entry spoils one argument of a call that is otherwise complete. An empty key is refused
  // even by the list and delete calls, which accept null as no filter on the key.
  const int results[] = {
      vesk_setValueForKey(ref, "", "s", "k", "v"),
      vesk_setValueForKey(ref, "d", "", "k", "v"),
      vesk_setValueForKey(ref, "d", "s", "", "v"),
      vesk_setValueForKey(ref, "d", "s", "k", nullptr),
      vesk_setValueForKey(nullptr, "d", "s", "k", "v"),
      vesk_getValueForKey(ref, "d", "s", "", &data, &size, true),
      vesk_getValueForKey(ref, "d", "s", "k", &data, nullptr, true),
      vesk_getValueForKey(ref, "d", "s", "k", &noBuffer, &size, true),
      vesk_getRecordsForFields(ref, "", "d", "s", nullptr, &list),
      vesk_getRecordsForFields(ref, "*", "d", "s", "", &list),
      vesk_getRecordsForFields(ref, "*", "d", "s", nullptr, nullptr),
      vesk_deleteRecordForFields(ref, "d", "", nullptr),
      vesk_deleteRecordForFields(ref, "d", "s", ""),
  };
  for (std::size_t i = 0; i < std::size(results); ++i) EXPECT_EQ(results[i], -3) << "case " << i;
}

TEST_F(StoreApiTest, ListsBelongToTheReferenceAndFollowTheFilters) {
  VeskData** list = nullptr;
  EXPECT_EQ(read("missing").first, -8);
  EXPECT_EQ(vesk_getRecordsForFields(ref, "*", "Prefs", "General", nullptr, &list), -8);
  EXPECT_EQ(list, nullptr);

  ASSERT_EQ(setValue("a", "1"), 0);
  ASSERT_EQ(setValue("b", ""), 0);
  ASSERT_EQ(vesk_setValueForKey(ref, "Prefs", "Other", "c", "3"), 0);
  ASSERT_EQ(vesk_getRecordsForFields(ref, "*", "Prefs", "General", nullptr, &list), 0);
  ASSERT_NE(list[0], nullptr);
  ASSERT_NE(list[1], nullptr);
  EXPECT_EQ(list[2], nullptr);
  EXPECT_STREQ(list[0]->domain, "Prefs");
  EXPECT_STREQ(list[0]->key, "a");
  EXPECT_NE(list[0]->value, nullptr);
  EXPECT_EQ(list[1]->value, nullptr);  // empty texts come back as null

  // The next list frees this one; the sanitizers see any use of it.
  ASSERT_EQ(vesk_getRecordsForFields(ref, "key", "Prefs", "General", "a", &list), 0);
  EXPECT_STREQ(list[0]->key, "a");
  EXPECT_EQ(list[0]->domain, nullptr);
  EXPECT_EQ(list[1], nullptr);

  // A column text that carries SQL is refused, and the calls after it succeed only if the table is
  // still there.
  EXPECT_EQ(vesk_getRecordsForFields(ref, "value; DROP TABLE vesk_data", "Prefs", "General", nullptr, &list), -1);
  // A null key deletes the whole subdomain: a and b go, while c under Other is still listed at the
  // end.
  EXPECT_EQ(vesk_deleteRecordForFields(ref, "Prefs", "General", nullptr), 0);
  EXPECT_EQ(read("a").first, -8);
  EXPECT_EQ(vesk_deleteRecordForFields(ref, "Prefs", "General", "nothing"), 0);
  EXPECT_EQ(vesk_getRecordsForFields(ref, "key", "Prefs", "Other", nullptr, &list), 0);
}

TEST_F(StoreApiTest, TextsThatLookLikeSqlAreStoredAsTheyAre) {
  // Each text serves as domain, subdomain, key and value at once, so all four places must carry
  // quotes and comment marks as plain data.
  for (const char* text : {"it's", "say \"hi\"", "a; DELETE FROM vesk_data", "x' OR '1'='1", "-- comment", "/* c */"}) {
    ASSERT_EQ(vesk_setValueForKey(ref, text, text, text, text), 0) << text;
    char buffer[64];
    char* data = buffer;
    int size = sizeof buffer;
    EXPECT_EQ(vesk_getValueForKey(ref, text, text, text, &data, &size, true), 0) << text;
    EXPECT_STREQ(buffer, text);
  }
  // Spliced into a statement, the OR in this text would match every row. The read of "it's"
  // afterwards shows that another record stayed.
  EXPECT_EQ(vesk_deleteRecordForFields(ref, "x' OR '1'='1", "x' OR '1'='1", nullptr), 0);
  char buffer[64];
  char* data = buffer;
  int size = sizeof buffer;
  EXPECT_EQ(vesk_getValueForKey(ref, "it's", "it's", "it's", &data, &size, true), 0);
}

TEST_F(StoreApiTest, AValueNoKeyOpensIsDeletedOnItsFirstRead) {
  ASSERT_EQ(setValue("k", "v"), 0);
  // '00' is well-formed hex that no key decrypts. The first read answers -10 and removes the
  // record, so the second finds nothing and answers -8.
  sql("UPDATE vesk_data SET value = '00'");
  EXPECT_EQ(read("k").first, -10);
  EXPECT_EQ(read("k").first, -8);
}

TEST_F(StoreApiTest, AFileOverwrittenUnderAnOpenReferenceIsReplacedByTheNextWrite) {
  // Opened before the damage, so that it still has the old state when `ref` has already had the
  // file replaced.
  void* other = vesk_createLibRef(database.c_str());
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(setValue("old", "v"), 0);
  {
    // In place: a file renamed over it would leave the connection on the old one.
    const os::Descriptor file(::open(database.c_str(), O_WRONLY));
    ASSERT_TRUE(file);
    const std::string garbage(8192, '\x5a');
    ASSERT_TRUE(os::writeAll(file.get(), garbage));
  }
  EXPECT_EQ(setValue("new", "w"), 0);
  EXPECT_EQ(read("new"), std::pair(0, std::string("w")));
  EXPECT_EQ(read("old").first, -8);

  // The other reference still sits on the corrupt file. It takes over the new one in its place and keeps what was
  // written there.
  EXPECT_EQ(vesk_setValueForKey(other, "Prefs", "General", "later", "x"), 0);
  EXPECT_EQ(vesk_freeLibRef(&other), 0);
  EXPECT_EQ(get("new"), "0 w");
  EXPECT_EQ(get("later"), "0 x");
}

TEST_F(StoreApiTest, ReferencesAndFlagsBehaveAtTheEdges) {
  void* none = nullptr;
  EXPECT_EQ(vesk_freeLibRef(&none), 0);
  EXPECT_EQ(vesk_freeLibRef(nullptr), 0);
  // Set by hand to show that the function answers false regardless, and that making a reference
  // clears the variable.
  _runningInUserContext = true;
  EXPECT_FALSE(_is_runningInUserContext());
  void* other = vesk_createLibRef(database.c_str());
  EXPECT_FALSE(_runningInUserContext);
  EXPECT_EQ(vesk_freeLibRef(&other), 0);
  EXPECT_EQ(other, nullptr);
}

TEST_F(StoreApiTest, WithoutAPathTheStoreLivesInTheUsersApplicationSupportFolder) {
  void* fallback = vesk_createLibRef(nullptr);
  ASSERT_NE(fallback, nullptr);
  EXPECT_EQ(vesk_setValueForKey(fallback, "d", "s", "k", "v"), 0);
  EXPECT_EQ(vesk_freeLibRef(&fallback), 0);
  EXPECT_TRUE(os::readFile(sandbox.path("home/Library/Application Support/Norvu/Tamsel/vesk.db")));
}

TEST_F(StoreApiTest, AForeignFileIsReplacedWhenOpened) {
  const std::string foreign = sandbox.writeFile("other/vesk.db", "just some text, not a database");
  void* replaced = vesk_createLibRef(foreign.c_str());
  ASSERT_NE(replaced, nullptr);
  EXPECT_EQ(vesk_setValueForKey(replaced, "d", "s", "k", "v"), 0);
  EXPECT_EQ(vesk_freeLibRef(&replaced), 0);
  EXPECT_THAT(os::readFile(foreign).value_or(""), HasSubstr("SQLite format 3"));
}

}  // namespace

namespace {

class StoreThreadsTest : public StoreFixture {};

TEST_F(StoreThreadsTest, ReferencesOnSeveralThreadsShareTheKeysAndTheFile) {
  constexpr int kThreads = 4;
  std::vector<std::jthread> threads;
  // -100 stays where a thread got no reference, and -99 marks a value that read back differently.
  // Each thread writes only its own element, so the vector needs no lock.
  std::vector<int> results(kThreads, -100);
  for (int t = 0; t < kThreads; ++t) {
    // `t` is copied because the loop changes it while the threads run.
    threads.emplace_back([&, t] {
      void* ref = vesk_createLibRef(database.c_str());
      if (!ref) return;
      const std::string key = "thread-" + std::to_string(t);
      int result = vesk_setValueForKey(ref, "Threads", "Keys", key.c_str(), key.c_str());
      char buffer[32] = {};
      char* data = buffer;
      int size = sizeof buffer;
      if (result == 0) result = vesk_getValueForKey(ref, "Threads", "Keys", key.c_str(), &data, &size, true);
      if (result == 0 && key != buffer) result = -99;
      results[t] = result == 0 ? vesk_freeLibRef(&ref) : result;
    });
  }
  // Destroying a jthread joins it, so the results are complete before they are read.
  threads.clear();
  EXPECT_THAT(results, testing::Each(0));
  EXPECT_EQ(client({"get", database, "Threads", "Keys", "thread-3"}), "0 thread-3");
}

}  // namespace
