#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include "include/vesk.h"
#include "os/Descriptor.h"
#include "tests/prefstore/SessionProcess.h"
#include "tests/prefstore/StoreFile.h"
#include "tests/prefstore/StoreFixture.h"
#include "tests/prefstore/StoreWriters.h"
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

/// Changes the last letter of the first copy of `text` on one page of the file at `path` by the bits of `mask`.
void misspell(const std::string& path, long page, const std::string& text, unsigned mask = 0x01) {
  const Page at(path, page);
  const auto size = static_cast<long>(text.size());
  for (long offset = 0; offset + size <= kPage; ++offset) {
    long matched = 0;
    while (matched < size && at.byte(offset + matched) == static_cast<unsigned char>(text[matched])) ++matched;
    if (matched < size) continue;
    at.flip(offset + size - 1, mask);
    return;
  }
  ADD_FAILURE() << text << " is not on page " << page;
}

constexpr char kTableLeaf = 0x0D;
constexpr char kIndexLeaf = 0x0A;

/// The page, counted from 1, of the first leaf of the kind `type` in `file` that holds `name`; 0 when none does.
long leafOf(const std::string& file, const std::string& name, char type = kTableLeaf) {
  std::size_t at = file.find(name);
  while (at != std::string::npos && file[at / kPage * kPage] != type) at = file.find(name, at + 1);
  return at == std::string::npos ? 0L : static_cast<long>(at / kPage) + 1;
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

TEST_F(StoreRecoveryTest, ARecordWhoseNameDamageWritesOntoAnotherRowKeepsItsOwnValue) {
  // The last record's page loses one bit of its name, which then reads as the first record's: the table holds two
  // rows of that name, the later one on another page, and only the index of the keys tells which one is the record.
  void* ref = vesk_createLibRef(database.c_str());
  ASSERT_NE(ref, nullptr);
  ASSERT_EQ(setAt(ref, "name-2", "first"), 0);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(setAt(ref, "filler-" + std::to_string(i), "a value of some length"), 0);
  ASSERT_EQ(setAt(ref, "name-3", "last"), 0);
  ASSERT_EQ(vesk_freeLibRef(&ref), 0);
  const std::string file = os::readFile(database).value_or("");
  const long leaf = leafOf(file, "name-3");
  ASSERT_GT(leaf, 1);
  ASSERT_NE(leafOf(file, "name-2"), leaf);
  misspell(database, leaf, "name-3");
  ASSERT_TRUE(bareValue(database, "name-2", 102));  // the last row now bears the first one's name

  EXPECT_EQ(getAt(database, "name-2"), "0 first");
  EXPECT_EQ(getAt(database, "filler-50"), "0 a value of some length");
  EXPECT_EQ(integrity(database), "ok");
}

TEST_F(StoreRecoveryTest, ARecordWrittenAgainWhileTheIndexHidItIsItsLaterRowWhenTheIndexLeadsToNeither) {
  // A reference from before the damage writes the record again while the index hides its first row; then the index
  // loses the later row's key too, and the repair has only the order of the rows to go by.
  void* ref = vesk_createLibRef(database.c_str());
  ASSERT_NE(ref, nullptr);
  for (int i = 0; i < 20; ++i) ASSERT_EQ(setAt(ref, "k" + std::to_string(i), "v" + std::to_string(i)), 0);
  ASSERT_EQ(setAt(ref, "target", "old"), 0);
  const long index = rootPage(database, "sqlite_autoindex_vesk_data_1");
  const auto hideFromIndex = [&] {
    const std::string page = os::readFile(database).value_or("").substr((index - 1) * kPage, kPage);
    const std::size_t at = page.find("target");
    ASSERT_NE(at, std::string::npos);
    plantDamage(database, (index - 1) * kPage + static_cast<long>(at) + 5, 't' ^ 0x01);
  };
  hideFromIndex();
  EXPECT_EQ(setAt(ref, "target", "new"), 0);
  ASSERT_EQ(vesk_freeLibRef(&ref), 0);
  ASSERT_TRUE(bareValue(database, "target", 21));
  ASSERT_TRUE(bareValue(database, "target", 22));
  hideFromIndex();

  EXPECT_EQ(getAt(database, "target"), "0 new");
  EXPECT_EQ(getAt(database, "k7"), "0 v7");
  EXPECT_EQ(integrity(database), "ok");
}

TEST_F(StoreRecoveryTest, OfThreeRowsThatBearOneNameARepairKeepsTheOneTheIndexLeadsToAndReadsOnPastAFailedLookUp) {
  // Two records lose a bit of their names and read as the one whose row lies between theirs. Where the index's leaf
  // of that name is damaged too, its look-up fails: the walk still reads every row, and keeps the later one.
  struct Case {
    const char* name;
    bool indexDamaged;
    const char* kept;
  };
  for (const Case& c : {Case{"index sound", false, "0 two"}, Case{"index leaf damaged", true, "0 three"}}) {
    SCOPED_TRACE(c.name);
    const std::string path = folderFor(c.indexDamaged ? "damaged" : "sound") + "/vesk.db";
    void* ref = vesk_createLibRef(path.c_str());
    ASSERT_NE(ref, nullptr);
    const auto fill = [&](int from) {
      for (int i = from; i < from + 100; ++i) {
        ASSERT_EQ(setAt(ref, "filler-" + std::to_string(i), "a value of some length"), 0);
      }
    };
    ASSERT_EQ(setAt(ref, "name-0", "zero"), 0);
    fill(0);
    ASSERT_EQ(setAt(ref, "name-2", "two"), 0);
    fill(100);
    ASSERT_EQ(setAt(ref, "name-3", "three"), 0);
    ASSERT_EQ(vesk_freeLibRef(&ref), 0);
    const std::string file = os::readFile(path).value_or("");
    const long before = leafOf(file, "name-0");
    const long own = leafOf(file, "name-2");
    const long after = leafOf(file, "name-3");
    ASSERT_GT(before, 1);
    ASSERT_NE(before, own);
    ASSERT_NE(own, after);
    misspell(path, before, "name-0", 0x02);
    misspell(path, after, "name-3");
    if (c.indexDamaged) {
      const long leaf = leafOf(file, "name-2", kIndexLeaf);
      ASSERT_GT(leaf, 1);
      Page(path, leaf).put(0, 0x00);
    }
    for (const long row : {1, 102, 203}) ASSERT_TRUE(bareValue(path, "name-2", row)) << row;
    const std::optional<std::string> filler = bareValue(path, "filler-0");
    ASSERT_TRUE(filler);

    EXPECT_EQ(getAt(path, "name-2"), c.kept);
    for (int i = 0; i < 200; ++i) {
      EXPECT_EQ(bareValue(path, "filler-" + std::to_string(i)), filler) << i;
    }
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

TEST_F(StoreRecoveryTest, AFileWithPagesThatNothingReadsIsKeptAsideBeforeItStartsAgainAndOnlyTheNewestCopyStays) {
  if (!inOwnProcess()) return runInOwnProcess();  // the store logger keeps the folder of its first use
  for (const std::string name : {"pages", "short"}) {
    SCOPED_TRACE(name);
    // Each round plants a file of its own, which the copy kept must then be.
    for (const char filler : {'\xFF', '\xEE', '\xDD'}) {
      std::string pages(3 * kPage, filler);
      pages.replace(0, 16, std::string("SQLite format 3\0", 16));
      const std::string bytes = name == "pages" ? pages : "not a database";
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
        EXPECT_TRUE(os::readFile(kept[0]).value_or("") == bytes) << "the copy is not of the file last replaced";
      }
      EXPECT_EQ(integrity(path), "ok");
    }
  }
  EXPECT_NE(logText().find("Nothing reads in vesk.db, kept it as vesk.db.unreadable-"), std::string::npos);
}

namespace {

/// A store at `path` with `count` records of filler, written by a bare connection into the store's own table.
void fillStore(const std::string& path, int count) {
  void* ref = vesk_createLibRef(path.c_str());
  ASSERT_NE(ref, nullptr);
  ASSERT_EQ(vesk_freeLibRef(&ref), 0);
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
  const std::string fill =
      "BEGIN; WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < " + std::to_string(count) +
      ") INSERT INTO vesk_data SELECT 'Filler', 'Rows', 'f' || i, hex(randomblob(40)) FROM n; COMMIT";
  ASSERT_EQ(sqlite3_exec(raw, fill.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(raw);
}

/// The inode of the file at `path`, which every connection to it holds open.
ino_t inodeOf(const std::string& path) {
  struct stat file {};
  EXPECT_EQ(::lstat(path.c_str(), &file), 0);
  return file.st_ino;
}

/// How many rows of `domain` a bare connection counts in the table of the file at `path`.
long rowsOf(const std::string& path, const std::string& domain) {
  sqlite3* raw = nullptr;
  EXPECT_EQ(sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* query = nullptr;
  sqlite3_prepare_v2(raw, "SELECT count(*) FROM vesk_data NOT INDEXED WHERE domain = ?", -1, &query, nullptr);
  sqlite3_bind_text(query, 1, domain.c_str(), -1, SQLITE_TRANSIENT);
  const long rows = sqlite3_step(query) == SQLITE_ROW ? sqlite3_column_int64(query, 0) : -1;
  sqlite3_finalize(query);
  sqlite3_close(raw);
  return rows;
}

}  // namespace

TEST_F(StoreRecoveryTest, AHeaderThatSQLiteRefusesIsMendedWhileWritersInOtherProcessesKeepWriting) {
  ASSERT_EQ(set("seed", "x"), "0");
  // Each writer's one reference is made before the first damage and kept to the end.
  std::vector<std::unique_ptr<Writer>> writers;
  for (int i = 0; i < 3; ++i) {
    writers.push_back(
        std::make_unique<Writer>(std::vector<std::string>{"write-many", database, "w" + std::to_string(i), "100000"}));
    ASSERT_TRUE(writers.back()->process);
  }
  ASSERT_TRUE(eventually(
      [&] { return std::ranges::all_of(writers, [](const auto& writer) { return writer->answered().size() >= 3; }); }));
  // Page size, read version, payload fraction: each one that SQLite refuses, met at once by a new reference.
  const std::pair<long, unsigned> damages[] = {{16, 0x11}, {19, 0x07}, {21, 0x10}};
  const ino_t opened = inodeOf(database);
  constexpr int kRounds = 40;
  for (int round = 0; round < kRounds; ++round) {
    const auto [offset, value] = damages[round % 3];
    Page(database, 1).put(offset, value);
    void* ref = vesk_createLibRef(database.c_str());
    EXPECT_NE(ref, nullptr) << round;
    if (ref) {
      EXPECT_EQ(setAt(ref, "round-" + std::to_string(round), "set"), 0) << round;
    }
    vesk_freeLibRef(&ref);
    os::Clock::sleep(30ms);
  }
  for (const auto& writer : writers) writer->process->kill();
  EXPECT_EQ(inodeOf(database), opened) << "the writers' file was replaced under them";
  EXPECT_GT(expectEveryAnsweredSetReads(database, writers), 30);
  for (int round = 0; round < kRounds; ++round) EXPECT_EQ(get("round-" + std::to_string(round)), "0 set") << round;
  EXPECT_EQ(integrity(database), "ok");
  EXPECT_TRUE(keptBeside(database).empty());
}

TEST_F(StoreRecoveryTest, ARepairUnderWayKeepsOffAWriterThatIsHalfWayAndTheWriterIsRolledBackAfterAKill) {
  void* early = vesk_createLibRef(database.c_str());
  ASSERT_NE(early, nullptr);
  for (int i = 0; i < 20; ++i) ASSERT_EQ(setAt(early, "k" + std::to_string(i), "v" + std::to_string(i)), 0);
  // A repair by another process, while this reference stays open on the file: it repairs that very file.
  const ino_t opened = inodeOf(database);
  Page(database, rootPage(database, "vesk_meta")).flip(0, 0x01);
  EXPECT_EQ(get("k3"), "0 v3");
  EXPECT_EQ(inodeOf(database), opened);

  // A writer that has half written its transaction into the file, then the open reference sets, then the writer dies.
  SessionProcess writer("vesk-client", {"hold-write", database});
  ASSERT_EQ(writer.answer(), "written");
  os::Clock::setSpeed(1000);  // the set waits out the writer's lock
  EXPECT_NE(setAt(early, "during", "the write"), 0);
  os::Clock::setSpeed(1);
  writer.kill();
  // A bare connection that may write plays the dead writer's journal back, if it is still there.
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(database.c_str(), &raw), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(raw, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(raw);
  EXPECT_EQ(integrity(database), "ok");
  EXPECT_EQ(rowsOf(database, "Held"), 0);
  EXPECT_EQ(setAt(early, "after", "the kill"), 0);
  EXPECT_EQ(vesk_freeLibRef(&early), 0);
  EXPECT_EQ(get("k7"), "0 v7");
  EXPECT_EQ(get("after"), "0 the kill");
}

TEST_F(StoreRecoveryTest, AHeaderRepairNeedsNoRoomOnTheDiskAndARebuildThatFindsNoneLeavesTheFile) {
  struct Damage {
    const char* name;
    const char* page;       // the root whose page type goes, or null for the page size field
    const char* opened;     // what an open answers while the process may grow no file
    const char* readAfter;  // what a get of a record reads once it may
  };
  // The version table's records are rebuilt through a journal as large as the file; a file of which nothing reads is
  // copied aside whole before it is emptied.
  for (const Damage& damage :
       {Damage{"header", nullptr, "0", "0 v7"}, Damage{"version-table", "vesk_meta", "noref", "0 v7"},
        Damage{"records-table", "vesk_data", "noref", "-8 "}}) {
    SCOPED_TRACE(damage.name);
    const std::string path = folderFor(damage.name) + "/vesk.db";
    void* ref = vesk_createLibRef(path.c_str());
    ASSERT_NE(ref, nullptr);
    for (int i = 0; i < 50; ++i) ASSERT_EQ(setAt(ref, "k" + std::to_string(i), "v" + std::to_string(i)), 0);
    ASSERT_EQ(vesk_freeLibRef(&ref), 0);
    fillStore(path, 5000);
    const auto size = static_cast<long>(fs::file_size(path));
    if (damage.page) {
      Page(path, rootPage(path, damage.page)).flip(0, 0x01);
    } else {
      Page(path, 1).put(16, 0x11);
    }
    const std::string damaged = os::readFile(path).value_or("");

    SessionProcess session;
    ASSERT_EQ(session.ask("limit " + std::to_string(size / 2)), "0");
    EXPECT_EQ(session.ask("open " + path), damage.opened);
    if (damage.page) {
      EXPECT_TRUE(os::readFile(path).value_or("") == damaged) << "the file changed";
      EXPECT_TRUE(keptBeside(path).empty());
      ASSERT_EQ(session.ask("unlimit"), "0");
      EXPECT_EQ(session.ask("open " + path), "0");
    }
    EXPECT_EQ(session.ask("0 get Prefs General k7"), damage.readAfter);
    EXPECT_EQ(session.end(), 0);
    EXPECT_EQ(getAt(path, "k14"), std::string(damage.readAfter) == "-8 " ? "-8 " : "0 v14");
    EXPECT_EQ(integrity(path), "ok");
    EXPECT_EQ(keptBeside(path).size(), std::string(damage.name) == "records-table" ? 1u : 0u);
  }
}

TEST_F(StoreRecoveryTest, WhatAnotherUserPutsAtTheJournalsNameFailsTheCallsAtOnceAndCostsNoRecord) {
  ASSERT_EQ(set("k", "v"), "0");
  const std::string journal = database + "-journal";
  for (const char* planted : {"fifo", "link"}) {
    SCOPED_TRACE(planted);
    if (std::string(planted) == "fifo") {
      ASSERT_EQ(::mkfifo(journal.c_str(), 0666), 0);
    } else {
      ASSERT_EQ(::symlink(sandbox.path("elsewhere").c_str(), journal.c_str()), 0);
    }
    auto client =
        os::ChildProcess::start({standins::builtFile("vesk-client"), {"set", database, "Prefs", "General", "k", "w"}});
    ASSERT_TRUE(client);
    const std::optional<int> ended = client->wait(os::Clock::after(20s));
    EXPECT_TRUE(ended) << "the set waits on what stands at the journal's name";
    if (!ended) client->kill();
    EXPECT_FALSE(fs::exists(sandbox.path("elsewhere")));
    ASSERT_EQ(::unlink(journal.c_str()), 0);
    EXPECT_EQ(get("k"), "0 v");
  }
}

TEST_F(StoreRecoveryTest, AMissReadsTheIndexAloneAndARecordThatTheIndexHidesIsFoundWhenAReferenceOpensTheFile) {
  if (!inOwnProcess()) return runInOwnProcess();  // the reads counted are this process's alone
  fillStore(database, 20000);
  void* ref = vesk_createLibRef(database.c_str());
  ASSERT_NE(ref, nullptr);
  void* writer = vesk_createLibRef(database.c_str());
  ASSERT_NE(writer, nullptr);
  const auto readCalls = [] {
    const std::string io = os::readFile("/proc/self/io").value_or("");
    const std::size_t at = io.find("syscr: ");
    return at == std::string::npos ? -1L : std::stol(io.substr(at + 7));
  };
  for (int i = 0; i < 5; ++i) {
    // Another connection's write makes the reference read the file again rather than its own cache of it.
    ASSERT_EQ(setAt(writer, "w" + std::to_string(i), "x"), 0);
    const long before = readCalls();
    EXPECT_EQ(valueAt(ref, "missing-" + std::to_string(i)), "-8");
    EXPECT_LT(readCalls() - before, 40) << "a miss read the table";
  }
  EXPECT_EQ(vesk_freeLibRef(&writer), 0);
  EXPECT_EQ(vesk_freeLibRef(&ref), 0);
}
