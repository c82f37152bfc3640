#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include "include/vesk.h"
#include "os/Descriptor.h"
#include "tests/prefstore/SessionProcess.h"
#include "tests/prefstore/StoreFixture.h"
#include "tests/support/OwnProcess.h"

namespace fs = std::filesystem;

namespace {

class StoreRecoveryTest : public StoreFixture {
protected:
  /// What a fresh process reads for `key` in the file at `path`.
  std::string getAt(const std::string& path, const std::string& key) {
    return client({"get", path, "Prefs", "General", key});
  }

  std::string folderFor(const std::string& name) {
    std::string folder = sandbox.path(name);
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

constexpr long kPage = 4096;

/// The page where the table or index `name` of the file at `path` starts, counted from 1.
long rootPage(const std::string& path, const std::string& name) {
  sqlite3* raw = nullptr;
  EXPECT_EQ(sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* query = nullptr;
  sqlite3_prepare_v2(raw, "SELECT rootpage FROM sqlite_master WHERE name = ?", -1, &query, nullptr);
  sqlite3_bind_text(query, 1, name.c_str(), -1, SQLITE_TRANSIENT);
  const long root = sqlite3_step(query) == SQLITE_ROW ? sqlite3_column_int(query, 0) : 0;
  sqlite3_finalize(query);
  sqlite3_close(raw);
  return root;
}

/// The bytes of one page of a file at rest, and a way to change them there.
class Page {
public:
  Page(std::string path, long number) : m_path(std::move(path)), m_start((number - 1) * kPage) {}

  unsigned byte(long offset) const {
    unsigned char value = 0;
    const os::Descriptor in(::open(m_path.c_str(), O_RDONLY));
    EXPECT_EQ(::pread(in.get(), &value, 1, m_start + offset), 1);
    return value;
  }
  unsigned word(long offset) const { return byte(offset) << 8 | byte(offset + 1); }
  long child(int cell) const {
    const long at = word(12 + 2 * cell);
    return static_cast<long>(byte(at)) << 24 | byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3);
  }

  void put(long offset, unsigned value) const {
    const auto byte = static_cast<unsigned char>(value);
    const os::Descriptor out(::open(m_path.c_str(), O_WRONLY));
    EXPECT_EQ(::pwrite(out.get(), &byte, 1, m_start + offset), 1);
  }
  void flip(long offset, unsigned mask) const { put(offset, byte(offset) ^ mask); }

private:
  std::string m_path;
  long m_start;
};

/// What a bare connection reads for one key, found through the index of the keys or by its row id; or nothing.
std::optional<std::string> bareValue(const std::string& path, const std::string& key, long rowid = 0) {
  sqlite3* raw = nullptr;
  EXPECT_EQ(sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* query = nullptr;
  sqlite3_prepare_v2(raw,
                     rowid ? "SELECT value FROM vesk_data WHERE key = ? AND rowid = ?"
                           : "SELECT value FROM vesk_data WHERE domain = 'Prefs' AND subDomain = 'General' AND key = ?",
                     -1, &query, nullptr);
  sqlite3_bind_text(query, 1, key.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_int64(query, 2, rowid);
  std::optional<std::string> value;
  if (sqlite3_step(query) == SQLITE_ROW) value = reinterpret_cast<const char*>(sqlite3_column_text(query, 0));
  sqlite3_finalize(query);
  sqlite3_close(raw);
  return value;
}

std::string integrity(const std::string& path) {
  sqlite3* raw = nullptr;
  EXPECT_EQ(sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  std::string check;
  sqlite3_exec(
      raw, "PRAGMA integrity_check",
      [](void* out, int, char** row, char**) {
        *static_cast<std::string*>(out) += row[0] ? row[0] : "";
        return 0;
      },
      &check, nullptr);
  sqlite3_close(raw);
  return check;
}

int setAt(void* ref, const std::string& key, const std::string& value) {
  return vesk_setValueForKey(ref, "Prefs", "General", key.c_str(), value.c_str());
}

/// The unreadable files that repairs kept beside the file at `path`.
std::vector<std::string> keptBeside(const std::string& path) {
  std::vector<std::string> kept;
  for (const auto& entry : fs::directory_iterator(fs::path(path).parent_path())) {
    if (entry.path().filename().string().starts_with("vesk.db.unreadable-")) kept.push_back(entry.path());
  }
  return kept;
}

/// The value that `ref` gets for `key`, or the status of a get that failed.
std::string valueAt(void* ref, const std::string& key) {
  char buffer[128] = {};
  char* data = buffer;
  int size = sizeof buffer;
  const int status = vesk_getValueForKey(ref, "Prefs", "General", key.c_str(), &data, &size, true);
  return status == 0 ? std::string(buffer) : std::to_string(status);
}

TEST_F(StoreRecoveryTest, ADamagedPageCostsOnlyTheRecordsThatWereOnIt) {
  const auto valueOf = [](int i) { return "value number " + std::to_string(i) + " with some length to it"; };
  struct Damage {
    const char* name;
    int damagedLeaf;    // which leaf under the records' root loses its page type
    bool outOfOrder;    // whether the last row of the first leaf then claims a row id far ahead
    bool damagedIndex;  // whether the root of the index of the keys loses its page type too
  };
  for (const Damage& damage : {Damage{"a leaf", 0, false, false}, Damage{"a row out of order", 1, true, false},
                               Damage{"a leaf and the index", 0, false, true}}) {
    SCOPED_TRACE(damage.name);
    const std::string path = folderFor(damage.name) + "/vesk.db";
    void* ref = vesk_createLibRef(path.c_str());
    ASSERT_NE(ref, nullptr);
    for (int i = 0; i < 200; ++i) ASSERT_EQ(setAt(ref, "early-" + std::to_string(i), valueOf(i)), 0);
    ASSERT_EQ(vesk_freeLibRef(&ref), 0);

    const Page root(path, rootPage(path, "vesk_data"));
    ASSERT_EQ(root.byte(0), 0x05u);  // an interior page of the table
    Page(path, root.child(damage.damagedLeaf)).flip(0, 0x01);
    if (damage.outOfOrder) {
      const Page first(path, root.child(0));
      long rowid = first.word(8 + 2 * (first.word(3) - 1));
      while (first.byte(rowid) & 0x80) ++rowid;  // past the payload size
      ++rowid;
      ASSERT_LT(first.byte(rowid), 0x40u);
      first.put(rowid, 0x7F);
    }
    if (damage.damagedIndex) Page(path, rootPage(path, "sqlite_autoindex_vesk_data_1")).flip(0, 0x01);

    // Which records a bare connection still reads, by their keys or by their row ids.
    std::map<std::string, std::string> readable;
    for (int i = 0; i < 200; ++i) {
      const std::string key = "early-" + std::to_string(i);
      if (bareValue(path, key) || bareValue(path, key, i + 1)) readable[key] = valueOf(i);
    }
    ASSERT_LT(readable.size(), 200u);
    ASSERT_GT(readable.size(), 100u);

    // The later sets are answered once they read, whether or not they meet the damage; the list meets what is left.
    ref = vesk_createLibRef(path.c_str());
    ASSERT_NE(ref, nullptr);
    for (int i = 200; i < 220; ++i) {
      ASSERT_EQ(setAt(ref, "later-" + std::to_string(i), valueOf(i)), 0);
      readable["later-" + std::to_string(i)] = valueOf(i);
    }
    VeskData** list = nullptr;
    ASSERT_EQ(vesk_getRecordsForFields(ref, "*", "Prefs", "General", nullptr, &list), 0);
    std::size_t listed = 0;
    while (list[listed]) ++listed;
    EXPECT_GE(listed, readable.size());
    for (const auto& [key, value] : readable) {
      char buffer[128] = {};
      char* data = buffer;
      int size = sizeof buffer;
      EXPECT_EQ(vesk_getValueForKey(ref, "Prefs", "General", key.c_str(), &data, &size, true), 0) << key;
      EXPECT_EQ(std::string(buffer), value) << key;
    }
    EXPECT_EQ(vesk_freeLibRef(&ref), 0);
    EXPECT_EQ(integrity(path), "ok");
  }
}

TEST_F(StoreRecoveryTest, ARepairWaitsForOneUnderWayAndGivesUpWithoutTouchingTheFile) {
  const std::string path = sandbox.writeFile("store/vesk.db", "not a database");
  {
    const os::Descriptor folder(::open(sandbox.path("store").c_str(), O_RDONLY | O_DIRECTORY));
    ASSERT_EQ(::flock(folder.get(), LOCK_EX), 0);
    os::Clock::setSpeed(1000);  // the wait takes 15 s
    EXPECT_EQ(vesk_createLibRef(path.c_str()), nullptr);
    EXPECT_EQ(os::readFile(path).value_or(""), "not a database");
    os::Clock::setSpeed(1);
  }
  void* ref = vesk_createLibRef(path.c_str());
  ASSERT_NE(ref, nullptr);
  EXPECT_EQ(setAt(ref, "k", "v"), 0);
  EXPECT_EQ(vesk_freeLibRef(&ref), 0);
  EXPECT_EQ(getAt(path, "k"), "0 v");
}

TEST_F(StoreRecoveryTest, ASetIntoADamagedPageIsAnsweredOnlyOnceItReads) {
  // One byte of the first cell pointer of the records' only page: a row then reads out of order, or lies past the
  // page's end.
  for (const auto& [offset, mask] : {std::pair{8, 0x01}, {9, 0x80}, {9, 0x10}}) {
    SCOPED_TRACE(std::to_string(offset) + "/" + std::to_string(mask));
    const std::string path = folderFor("cell" + std::to_string(offset) + "-" + std::to_string(mask)) + "/vesk.db";
    void* ref = vesk_createLibRef(path.c_str());
    ASSERT_NE(ref, nullptr);
    ASSERT_EQ(setAt(ref, "first", "one"), 0);
    ASSERT_EQ(vesk_freeLibRef(&ref), 0);
    const Page page(path, rootPage(path, "vesk_data"));
    ASSERT_EQ(page.byte(0), 0x0Du);  // a leaf of the table
    page.flip(offset, mask);

    const std::string value(515, 'v');
    ref = vesk_createLibRef(path.c_str());
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(setAt(ref, "second", value), 0);
    EXPECT_EQ(vesk_freeLibRef(&ref), 0);
    EXPECT_EQ(getAt(path, "second"), "0 " + value);

    // Damage that the set did not meet is met by a list, which keeps the record too.
    ref = vesk_createLibRef(path.c_str());
    ASSERT_NE(ref, nullptr);
    VeskData** list = nullptr;
    ASSERT_EQ(vesk_getRecordsForFields(ref, "*", "Prefs", "General", nullptr, &list), 0);
    std::set<std::string> keys;
    for (VeskData** record = list; *record; ++record) keys.insert((*record)->key);
    EXPECT_TRUE(keys.contains("second"));
    EXPECT_EQ(vesk_freeLibRef(&ref), 0);
    EXPECT_EQ(integrity(path), "ok");
  }
}

TEST_F(StoreRecoveryTest, ARepairRemovesWhatRepairsStoppedHalfWayLeftBesideTheFile) {
  ASSERT_EQ(set("k", "v"), "0");
  const std::string folder = sandbox.path("store");
  for (const char* name :
       {"vesk.db.new-Ab3xQ9", "vesk.db.new-Ab3xQ9-journal", "vesk.db.new-notes.txt", "other.new-Ab3xQ9"}) {
    sandbox.writeFile(std::string("store/") + name, "left");
  }
  Page(database, rootPage(database, "vesk_meta")).flip(0, 0x01);
  EXPECT_EQ(get("k"), "0 v");
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"vesk.db", "vesk.db.new-notes.txt", "other.new-Ab3xQ9"}));
}

TEST_F(StoreRecoveryTest, ADamagedVersionTableCostsNoRecord) {
  void* ref = vesk_createLibRef(database.c_str());
  ASSERT_NE(ref, nullptr);
  for (int i = 0; i < 20; ++i) ASSERT_EQ(setAt(ref, "k" + std::to_string(i), "v" + std::to_string(i)), 0);
  ASSERT_EQ(vesk_freeLibRef(&ref), 0);
  const Page meta(database, rootPage(database, "vesk_meta"));
  ASSERT_EQ(meta.byte(0), 0x0Du);
  meta.flip(0, 0x01);
  ASSERT_TRUE(bareValue(database, "k7"));

  ref = vesk_createLibRef(database.c_str());
  ASSERT_NE(ref, nullptr);
  VeskData** list = nullptr;
  ASSERT_EQ(vesk_getRecordsForFields(ref, "*", "Prefs", "General", nullptr, &list), 0);
  std::size_t listed = 0;
  while (list[listed]) ++listed;
  EXPECT_EQ(listed, 20u);
  EXPECT_EQ(vesk_freeLibRef(&ref), 0);
  EXPECT_EQ(get("k7"), "0 v7");
  EXPECT_EQ(integrity(database), "ok");
}

}  // namespace

namespace {

/// Changes the last letter of the first copy of `text` on one page of the file at `path`.
void misspell(const std::string& path, long page, const std::string& text) {
  const Page at(path, page);
  const auto size = static_cast<long>(text.size());
  for (long offset = 0; offset + size <= kPage; ++offset) {
    long matched = 0;
    while (matched < size && at.byte(offset + matched) == static_cast<unsigned char>(text[matched])) ++matched;
    if (matched < size) continue;
    at.flip(offset + size - 1, 0x01);
    return;
  }
  ADD_FAILURE() << text << " is not on page " << page;
}

}  // namespace

TEST_F(StoreRecoveryTest, ARecordThatADamagedIndexHidesIsStillReadAndItsLaterSetsAndDeletesHold) {
  // After the damage: what the store is asked, what it must answer, and what a fresh process reads once a later
  // repair has rebuilt the file from its table.
  struct Case {
    const char* name;
    std::vector<std::string> asked;
    std::string answered;
    std::string readAfterRepair;
  };
  const Case cases[] = {{"get", {"get", "Prefs", "General", "target"}, "0 old", "0 old"},
                        {"set", {"set", "Prefs", "General", "target", "new"}, "0", "0 new"},
                        {"delete", {"delete", "Prefs", "General", "target"}, "0", "-8 "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folderFor(c.name) + "/vesk.db";
    void* ref = vesk_createLibRef(path.c_str());
    ASSERT_NE(ref, nullptr);
    for (int i = 0; i < 20; ++i) ASSERT_EQ(setAt(ref, "k" + std::to_string(i), "v" + std::to_string(i)), 0);
    ASSERT_EQ(setAt(ref, "target", "old"), 0);
    ASSERT_EQ(vesk_freeLibRef(&ref), 0);
    // One letter of the record's key in the index: a search for it no longer finds it, and nothing reports damage.
    misspell(path, rootPage(path, "sqlite_autoindex_vesk_data_1"), "target");
    ASSERT_FALSE(bareValue(path, "target"));
    ASSERT_TRUE(bareValue(path, "target", 21));

    std::vector<std::string> arguments = c.asked;
    arguments.insert(arguments.begin() + 1, path);
    EXPECT_EQ(client(arguments), c.answered);
    EXPECT_EQ(getAt(path, "k3"), "0 v3");

    Page(path, rootPage(path, "vesk_meta")).flip(0, 0x01);
    EXPECT_EQ(getAt(path, "target"), c.readAfterRepair);
    EXPECT_EQ(getAt(path, "k7"), "0 v7");
    EXPECT_EQ(integrity(path), "ok");
  }
}

TEST_F(StoreRecoveryTest, ADamagedFileHeaderCostsNoRecord) {
  struct Damage {
    const char* name;
    long offset;
    unsigned value;
  };
  for (const Damage& damage :
       {Damage{"page size", 16, 0x11}, Damage{"read version", 19, 0x07}, Damage{"payload fraction", 21, 0x10}}) {
    SCOPED_TRACE(damage.name);
    const std::string path = folderFor(damage.name) + "/vesk.db";
    void* ref = vesk_createLibRef(path.c_str());
    ASSERT_NE(ref, nullptr);
    for (int i = 0; i < 200; ++i) ASSERT_EQ(setAt(ref, "k" + std::to_string(i), "v" + std::to_string(i)), 0);
    ASSERT_EQ(vesk_freeLibRef(&ref), 0);
    Page(path, 1).put(damage.offset, damage.value);

    ref = vesk_createLibRef(path.c_str());
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(setAt(ref, "later", "after the damage"), 0);
    EXPECT_EQ(vesk_freeLibRef(&ref), 0);
    ref = vesk_createLibRef(path.c_str());
    ASSERT_NE(ref, nullptr);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(valueAt(ref, "k" + std::to_string(i)), "v" + std::to_string(i)) << i;
    EXPECT_EQ(valueAt(ref, "later"), "after the damage");
    EXPECT_EQ(vesk_freeLibRef(&ref), 0);
    EXPECT_EQ(integrity(path), "ok");
    EXPECT_TRUE(keptBeside(path).empty());
  }
}

TEST_F(StoreRecoveryTest, AFileWithPagesThatNothingReadsIsKeptAsideBeforeANewOneTakesItsPlace) {
  if (!inOwnProcess()) return runInOwnProcess();  // the store logger keeps the folder of its first use
  std::string pages(3 * kPage, '\xFF');
  pages.replace(0, 16, std::string("SQLite format 3\0", 16));
  for (const auto& [name, bytes] : {std::pair<std::string, std::string>{"pages", pages}, {"short", "not a database"}}) {
    SCOPED_TRACE(name);
    const std::string path = sandbox.writeFile(name + "/vesk.db", bytes);
    void* ref = vesk_createLibRef(path.c_str());
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(setAt(ref, "k", "v"), 0);
    EXPECT_EQ(vesk_freeLibRef(&ref), 0);
    EXPECT_EQ(getAt(path, "k"), "0 v");
    const std::vector<std::string> kept = keptBeside(path);
    // Only a file with pages may hold what a later tool reads; a shorter one is no store at all.
    ASSERT_EQ(kept.size(), name == "pages" ? 1u : 0u);
    if (!kept.empty()) {
      EXPECT_TRUE(os::readFile(kept[0]).value_or("") == bytes) << "the unreadable file changed";
    }
  }
  EXPECT_NE(logText().find("Nothing reads in vesk.db, kept it as vesk.db.unreadable-"), std::string::npos);
}
