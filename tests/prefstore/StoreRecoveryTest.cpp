#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>

#include "include/vesk.h"
#include "tests/prefstore/SessionProcess.h"
#include "tests/prefstore/StoreFixture.h"

namespace fs = std::filesystem;

namespace {

using testing::HasSubstr;

class StoreRecoveryTest : public StoreFixture {
protected:
  /// What a fresh process reads for `key` in the file at `path`.
  std::string getAt(const std::string& path, const std::string& key) {
    return client({"get", path, "Prefs", "General", key});
  }

  std::string folderFor(const std::string& name) {
    const std::string folder = sandbox.path(name);
    fs::create_directories(folder);
    return folder;
  }
};

TEST_F(StoreRecoveryTest, AProcessShortOfDescriptorsKeepsEveryAnsweredRecordAndRecoversOnceItHasThemBack) {
  SessionProcess session;
  ASSERT_EQ(session.ask("open " + database), "0");
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(session.ask("0 set Prefs General k" + std::to_string(i) + " v" + std::to_string(i)), "0");
  }

  // Each kind of call runs once before the limit: under the sanitizers, the first check of a type needs descriptors
  // of its own.
  ASSERT_EQ(session.ask("0 get Prefs General k0"), "0 v0");
  ASSERT_EQ(session.ask("0 list Prefs General"), "0 5");
  ASSERT_EQ(session.ask("starve"), "0");
  // Nothing may be answered 0 that is not kept, and nothing kept may go; whether these go through is the system's.
  const std::string starvedSet = session.ask("0 set Prefs General k5 v5");
  EXPECT_NE(starvedSet, "gone");
  EXPECT_EQ(session.ask("0 get Prefs General k0"), "0 v0");
  EXPECT_EQ(session.ask("open " + database), "noref");
  EXPECT_EQ(session.ask("0 set Prefs General k6 v6").substr(0, 1), "-");
  EXPECT_EQ(session.ask("0 list Prefs General").substr(0, 1), "0");

  ASSERT_EQ(session.ask("feed"), "0");
  EXPECT_EQ(session.ask("0 set Prefs General k7 v7"), "0");
  std::vector<int> answered = {0, 1, 2, 3, 4, 7};
  if (starvedSet == "0") answered.push_back(5);
  for (const int i : answered) {
    EXPECT_EQ(session.ask("0 get Prefs General k" + std::to_string(i)), "0 v" + std::to_string(i)) << i;
  }
  EXPECT_EQ(session.ask("open " + database), "1");
  EXPECT_EQ(session.end(), 0);
  for (const int i : answered) EXPECT_EQ(get("k" + std::to_string(i)), "0 v" + std::to_string(i)) << i;
}

TEST_F(StoreRecoveryTest, AReferenceLeftOnAFileThatWasReplacedWritesIntoTheReplacement) {
  for (const bool replacedByACopy : {false, true}) {
    SCOPED_TRACE(replacedByACopy ? "replaced by a copy" : "unlinked");
    const std::string path = folderFor(replacedByACopy ? "copied" : "unlinked") + "/vesk.db";
    SessionProcess old;
    ASSERT_EQ(old.ask("open " + path), "0");
    ASSERT_EQ(old.ask("0 set Prefs General a1 first"), "0");
    if (replacedByACopy) {
      fs::copy_file(path, path + ".copy");
      ASSERT_EQ(::rename((path + ".copy").c_str(), path.c_str()), 0);
    } else {
      ASSERT_EQ(::unlink(path.c_str()), 0);
    }

    void* ref = vesk_createLibRef(path.c_str());
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(vesk_setValueForKey(ref, "Prefs", "General", "b1", "one"), 0);
    EXPECT_EQ(vesk_setValueForKey(ref, "Prefs", "General", "b2", "two"), 0);
    EXPECT_EQ(vesk_freeLibRef(&ref), 0);

    // The old reference writes and reads the file that now stands at its path, whichever it does first.
    if (replacedByACopy) {
      EXPECT_EQ(old.ask("0 get Prefs General b1"), "0 one");
    }
    EXPECT_EQ(old.ask("0 set Prefs General a2 second"), "0");
    EXPECT_EQ(old.ask("0 get Prefs General b2"), "0 two");
    EXPECT_EQ(old.end(), 0);
    EXPECT_EQ(getAt(path, "b1"), "0 one");
    EXPECT_EQ(getAt(path, "b2"), "0 two");
    EXPECT_EQ(getAt(path, "a2"), "0 second");
    EXPECT_EQ(getAt(path, "a1"), replacedByACopy ? "0 first" : "-8 ");
  }
}

TEST_F(StoreRecoveryTest, ALinkInThePlaceOfTheFileIsReplacedAndWhatItNamesIsLeftAlone) {
  // What the link names: a store file of the test's own, a text file, nothing at all.
  const std::string outside = folderFor("outside");
  const std::string storeFile = outside + "/store.db";
  ASSERT_EQ(set("theirs", "kept"), "0");
  fs::copy_file(database, storeFile);
  const std::string textFile = sandbox.writeFile("outside/notes.txt", "just some text");
  const std::string missing = outside + "/missing";
  ASSERT_EQ(::chmod(storeFile.c_str(), 0600), 0);
  ASSERT_EQ(::chmod(textFile.c_str(), 0640), 0);

  for (const std::string& target : {storeFile, textFile, missing}) {
    SCOPED_TRACE(target);
    const std::string path = folderFor("linked/" + fs::path(target).filename().string()) + "/vesk.db";
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
    struct stat before {};
    const bool existed = ::stat(target.c_str(), &before) == 0;
    const std::string bytes = os::readFile(target).value_or("");

    void* ref = vesk_createLibRef(path.c_str());
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(vesk_setValueForKey(ref, "Prefs", "General", "mine", "new"), 0);
    EXPECT_EQ(vesk_freeLibRef(&ref), 0);

    struct stat link {};
    ASSERT_EQ(::lstat(path.c_str(), &link), 0);
    EXPECT_TRUE(S_ISREG(link.st_mode));
    EXPECT_EQ(getAt(path, "mine"), "0 new");
    struct stat after {};
    ASSERT_EQ(::stat(target.c_str(), &after) == 0, existed);
    if (existed) {
      EXPECT_EQ(after.st_mode, before.st_mode);
      EXPECT_TRUE(os::readFile(target).value_or("") == bytes) << "the bytes behind the link changed";
    }
  }
}

TEST_F(StoreRecoveryTest, ADamagedPageCostsOnlyTheRecordsThatWereOnIt) {
  const auto valueOf = [](int i) { return "value number " + std::to_string(i) + " with some length to it"; };
  void* ref = vesk_createLibRef(database.c_str());
  ASSERT_NE(ref, nullptr);
  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ(vesk_setValueForKey(ref, "Prefs", "General", ("early-" + std::to_string(i)).c_str(), valueOf(i).c_str()),
              0);
  }
  ASSERT_EQ(vesk_freeLibRef(&ref), 0);

  // One flipped byte: the page type of the first leaf under the records' root, which the later sets do not touch.
  {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open_v2(database.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* query = nullptr;
    ASSERT_EQ(
        sqlite3_prepare_v2(raw, "SELECT rootpage FROM sqlite_master WHERE name = 'vesk_data'", -1, &query, nullptr),
        SQLITE_OK);
    ASSERT_EQ(sqlite3_step(query), SQLITE_ROW);
    const long root = sqlite3_column_int(query, 0);
    sqlite3_finalize(query);
    sqlite3_close(raw);
    constexpr long kPage = 4096;
    const std::string file = os::readFile(database).value_or("");
    const auto byteAt = [&](long offset) { return static_cast<unsigned char>(file.at(offset)); };
    const long rootStart = (root - 1) * kPage;
    ASSERT_EQ(byteAt(rootStart), 0x05);  // an interior page of the table
    const long firstCell = rootStart + (byteAt(rootStart + 12) << 8 | byteAt(rootStart + 13));
    const long leaf =
        byteAt(firstCell) << 24 | byteAt(firstCell + 1) << 16 | byteAt(firstCell + 2) << 8 | byteAt(firstCell + 3);
    const os::Descriptor out(::open(database.c_str(), O_WRONLY));
    ASSERT_TRUE(out);
    const char flipped = static_cast<char>(byteAt((leaf - 1) * kPage) ^ 0x01);
    ASSERT_EQ(::pwrite(out.get(), &flipped, 1, (leaf - 1) * kPage), 1);
  }

  ref = vesk_createLibRef(database.c_str());
  ASSERT_NE(ref, nullptr);
  for (int i = 200; i < 220; ++i) {
    ASSERT_EQ(vesk_setValueForKey(ref, "Prefs", "General", ("later-" + std::to_string(i)).c_str(), valueOf(i).c_str()),
              0);
  }

  // Which records still read, one at a time, beside the store.
  std::map<std::string, std::string> readable;
  int lost = 0;
  for (int i = 0; i < 220; ++i) {
    const std::string key = (i < 200 ? "early-" : "later-") + std::to_string(i);
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open_v2(database.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* query = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(
                  raw, "SELECT value FROM vesk_data WHERE domain = 'Prefs' AND subDomain = 'General' AND key = ?", -1,
                  &query, nullptr),
              SQLITE_OK);
    sqlite3_bind_text(query, 1, key.c_str(), -1, SQLITE_TRANSIENT);
    const int result = sqlite3_step(query);
    sqlite3_finalize(query);
    sqlite3_close(raw);
    if (result == SQLITE_ROW) {
      readable[key] = valueOf(i);
    } else {
      ++lost;
    }
  }
  ASSERT_GT(lost, 0);
  for (int i = 200; i < 220; ++i) ASSERT_TRUE(readable.contains("later-" + std::to_string(i)));

  // The next list meets the damage: the file is replaced, and every record that still read is in the new one.
  VeskData** list = nullptr;
  ASSERT_EQ(vesk_getRecordsForFields(ref, "*", "Prefs", "General", nullptr, &list), 0);
  std::size_t listed = 0;
  while (list[listed]) ++listed;
  EXPECT_EQ(listed, readable.size());
  for (const auto& [key, value] : readable) {
    char buffer[128] = {};
    char* data = buffer;
    int size = sizeof buffer;
    EXPECT_EQ(vesk_getValueForKey(ref, "Prefs", "General", key.c_str(), &data, &size, true), 0) << key;
    EXPECT_EQ(std::string(buffer), value) << key;
  }
  EXPECT_EQ(vesk_freeLibRef(&ref), 0);

  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open_v2(database.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  std::string check;
  sqlite3_exec(
      raw, "PRAGMA integrity_check",
      [](void* out, int, char** row, char**) {
        *static_cast<std::string*>(out) += row[0] ? row[0] : "";
        return 0;
      },
      &check, nullptr);
  sqlite3_close(raw);
  EXPECT_EQ(check, "ok");
}

}  // namespace
