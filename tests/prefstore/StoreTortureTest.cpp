// The store under writers in several processes and threads, with references that last and references that churn,
// while each round damages one byte of the file and kills one writer with SIGKILL. At the end every set answered 0
// reads back from a fresh reference and no record comes back that a delete answered 0 for, apart from the records
// that stood on a damaged page of the records table when the damage came, and the names of deleted records that a
// damaged byte wrote onto another record's row there, which are counted apart. A key that fails is told with what the
// test knows of it: the rounds in which its lines were printed, the damage planted from then on, and the store's log.
//
// STORE_TORTURE_SECONDS sets how long it runs, about a minute when unset; STORE_TORTURE_DAMAGE the kinds of damage
// (header, index, freelist, table); STORE_TORTURE_LOG a file that takes the store's log at the end.
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <bit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "include/vesk.h"
#include "tests/prefstore/StoreFile.h"
#include "tests/prefstore/StoreFixture.h"
#include "tests/prefstore/StoreWriters.h"

namespace {

class StoreTortureTest : public StoreFixture {};

std::chrono::seconds runTime() {
  const char* seconds = std::getenv("STORE_TORTURE_SECONDS");
  return std::chrono::seconds(seconds ? std::atol(seconds) : 60);
}

unsigned word(const std::string& bytes, std::size_t at) {
  return static_cast<unsigned char>(bytes[at]) << 8 | static_cast<unsigned char>(bytes[at + 1]);
}

unsigned long field32(const std::string& bytes, std::size_t at) {
  return static_cast<unsigned long>(word(bytes, at)) << 16 | word(bytes, at + 2);
}

/// One variable-length integer of a page, moving `at` past it; false when the page ends first.
bool varint(const std::string& page, std::size_t& at, std::uint64_t& value) {
  value = 0;
  for (int i = 0; i < 9; ++i) {
    if (at >= page.size()) return false;
    const auto byte = static_cast<unsigned char>(page[at++]);
    if (i == 8) {
      value = value << 8 | byte;
      return true;
    }
    value = value << 7 | (byte & 0x7F);
    if (!(byte & 0x80)) return true;
  }
  return true;
}

/// The keys of the store's records on a leaf page of a table; none for a page of another table.
std::vector<std::string> keysOnLeaf(const std::string& page) {
  std::vector<std::string> keys;
  const unsigned cells = word(page, 3);
  for (unsigned cell = 0; cell < cells && 8 + 2 * cell + 1 < page.size(); ++cell) {
    std::size_t at = word(page, 8 + 2 * cell);
    std::uint64_t payload = 0;
    std::uint64_t rowid = 0;
    std::uint64_t headerSize = 0;
    const std::size_t start = at;
    if (!varint(page, at, payload) || !varint(page, at, rowid)) continue;
    const std::size_t record = at;
    if (!varint(page, at, headerSize) || record + headerSize > page.size()) continue;
    std::vector<std::uint64_t> types;
    while (at < record + headerSize) {
      std::uint64_t type = 0;
      if (!varint(page, at, type)) break;
      types.push_back(type);
    }
    if (types.size() != 4 || start >= page.size()) continue;
    std::size_t body = record + headerSize;
    std::vector<std::string> texts;
    for (const std::uint64_t type : types) {
      const std::size_t length = type >= 13 && type % 2 == 1 ? (type - 13) / 2 : 0;
      texts.push_back(body + length <= page.size() ? page.substr(body, length) : "");
      body += length;
    }
    if (texts[0] == "Writers" && texts[1] == "Many") keys.push_back(texts[2]);
  }
  return keys;
}

/// Where one round's damage goes, what kind it is, and the keys it may cost.
struct Damage {
  long offset = 0;
  const char* kind = "";
  std::vector<std::string> keysAtRisk;
};

/// One byte of the header fields that SQLite checks, of a page of an index, of the freelist or of a leaf of the
/// records table, picked at random from the file at rest.
std::optional<Damage> pickDamage(const std::string& file, std::mt19937& random) {
  if (file.size() < 2 * kPage || word(file, 16) != kPage) return std::nullopt;
  std::vector<long> indexPages;
  std::vector<long> tableLeaves;
  std::vector<long> freePages;
  const long pages = static_cast<long>(file.size() / kPage);
  for (long page = 2; page <= pages; ++page) {
    const auto type = static_cast<unsigned char>(file[(page - 1) * kPage]);
    if (type == 0x02 || type == 0x0A) indexPages.push_back(page);
    if (type == 0x0D) tableLeaves.push_back(page);
  }
  for (unsigned long trunk = field32(file, 32); trunk > 0 && static_cast<long>(trunk) <= pages && freePages.size() < 64;
       trunk = field32(file, (trunk - 1) * kPage)) {
    freePages.push_back(static_cast<long>(trunk));
  }
  const auto any = [&random](const std::vector<long>& from) {
    return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
  };
  const auto inPage = [&random](long page) {
    return (page - 1) * kPage + std::uniform_int_distribution<long>(0, kPage - 1)(random);
  };
  // STORE_TORTURE_DAMAGE may name the kinds to plant: header, index, freelist, table.
  const char* kinds = std::getenv("STORE_TORTURE_DAMAGE");
  int kind = std::uniform_int_distribution(0, 3)(random);
  if (kinds) {
    const std::string names = kinds;
    std::vector<int> allowed;
    for (const auto& [name, number] : {std::pair{"header", 0}, {"index", 1}, {"freelist", 2}, {"table", 3}}) {
      if (names.find(name) != std::string::npos) allowed.push_back(number);
    }
    if (!allowed.empty()) kind = allowed[std::uniform_int_distribution<std::size_t>(0, allowed.size() - 1)(random)];
  }
  switch (kind) {
    case 0: {
      // The page size, the read version and the payload fractions, each with a value that SQLite refuses.
      constexpr long kFields[] = {16, 17, 19, 21, 22, 23};
      return Damage{
          kFields[std::uniform_int_distribution<std::size_t>(0, std::size(kFields) - 1)(random)], "header", {}};
    }
    case 1:
      if (!indexPages.empty()) return Damage{inPage(any(indexPages)), "index", {}};
      break;
    case 2:
      if (!freePages.empty()) return Damage{inPage(any(freePages)), "freelist", {}};
      break;
    default: break;
  }
  if (tableLeaves.empty() || (kinds && std::string(kinds).find("table") == std::string::npos)) return std::nullopt;
  const long leaf = any(tableLeaves);
  return Damage{inPage(leaf), "table", keysOnLeaf(file.substr((leaf - 1) * kPage, kPage))};
}

/// What one round did: when the writers stood still, what each of them had printed by then, the damage planted if
/// any, and the writer killed.
struct Round {
  std::string when;
  std::map<std::size_t, std::size_t> printed;
  std::string damage;
  std::size_t killed = 0;
};

/// The time of day as the store's log writes it.
std::string timeOfDay() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  ::localtime_r(&seconds, &local);
  char text[32];
  (void)std::snprintf(
      text, sizeof text, "%02d:%02d:%02d:%03d", local.tm_hour, local.tm_min, local.tm_sec,
      static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000));
  return text;
}

/// The names of records that a damage to a leaf of the records table writes onto rows of that page: one byte of a
/// name can make it another record's, and nothing tells the renamed row from that record's own but the index of the
/// keys, which a damage to its pages can leave just as wrong.
std::set<std::string> namesWritten(const Damage& damage, const std::string& file, unsigned char value) {
  if (std::string_view(damage.kind) != "table") return {};
  std::string page = file.substr(damage.offset / kPage * kPage, kPage);
  page[damage.offset % kPage] = static_cast<char>(value);
  std::set<std::string> written;
  for (std::string& key : keysOnLeaf(page)) written.insert(std::move(key));
  for (const std::string& key : damage.keysAtRisk) written.erase(key);
  return written;
}

/// One line for a damage planted in `file`: its kind, page and byte, the values, and for a leaf of the records table
/// how many keys it lists and the names that the damage wrote there.
std::string describe(const Damage& damage, const std::string& file, unsigned char value,
                     const std::set<std::string>& written) {
  const long page = damage.offset / kPage + 1;
  char text[128];
  (void)std::snprintf(text, sizeof text, "%s, page %ld (type %02x) byte %ld: %02x to %02x", damage.kind, page,
                      static_cast<unsigned char>(file[(page - 1) * kPage + (page == 1 ? 100 : 0)]),
                      damage.offset % kPage, static_cast<unsigned char>(file[damage.offset]), value);
  std::string line = text;
  if (!damage.keysAtRisk.empty()) line += "; " + std::to_string(damage.keysAtRisk.size()) + " keys";
  for (const std::string& name : written) line += ", renames one to " + name;
  return line;
}

/// What the test knows of one key that came back or was lost: when its writer printed each line of it, which writer
/// was killed when, the damage planted from the round before its set on, and what the store's log says of it and of
/// the repairs after it.
std::string account(const std::string& key, const std::vector<std::unique_ptr<Writer>>& writers,
                    const std::vector<Round>& history, const std::string& log, const std::string& database) {
  std::ostringstream out;
  const std::size_t writer = std::stoul(key.substr(1, key.find('-') - 1));
  const std::vector<std::string> lines = writers[writer]->answered();
  // The round whose stop first saw each line; the first of them.
  std::size_t first = history.size();
  for (std::size_t line = 0; line < lines.size(); ++line) {
    if (lines[line].substr(2) != key) continue;
    std::size_t round = 0;
    while (round < history.size() &&
           !(history[round].printed.contains(writer) && history[round].printed.at(writer) > line)) {
      ++round;
    }
    first = std::min(first, round);
    out << "\n  " << lines[line][0] << " printed before round " << round << " (line " << line << " of " << lines.size()
        << ")";
  }
  for (std::size_t round = 0; round < history.size(); ++round) {
    if (history[round].killed == writer) out << "\n  p" << writer << " killed in round " << round;
  }
  for (std::size_t round = first > 0 ? first - 1 : 0; round < history.size(); ++round) {
    if (!history[round].damage.empty()) {
      out << "\n  round " << round << " at " << history[round].when << ": " << history[round].damage;
    }
  }
  // The log's lines of the key, and those of the repairs from its first line on.
  std::istringstream text(log);
  bool seen = false;
  int repairs = 0;
  constexpr int kRepairLines = 20;
  for (std::string line; std::getline(text, line);) {
    const bool ofKey = line.find("key:" + key + " ") != std::string::npos;
    seen = seen || ofKey;
    const bool repair =
        seen &&
        (line.find("records out of") != std::string::npos || line.find("records back into") != std::string::npos ||
         line.find("header fields") != std::string::npos || line.find("Nothing reads") != std::string::npos ||
         line.find("took a write") != std::string::npos);
    if (ofKey || (repair && repairs++ < kRepairLines)) out << "\n  log: " << line;
  }
  sqlite3* raw = nullptr;
  if (sqlite3_open_v2(database.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* query = nullptr;
    sqlite3_prepare_v2(raw, "SELECT rowid, (SELECT max(rowid) FROM vesk_data) FROM vesk_data NOT INDEXED WHERE key = ?",
                       -1, &query, nullptr);
    sqlite3_bind_text(query, 1, key.c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(query) == SQLITE_ROW) {
      out << "\n  the file holds it at row " << sqlite3_column_int64(query, 0) << " of "
          << sqlite3_column_int64(query, 1);
    }
    sqlite3_finalize(query);
  }
  sqlite3_close(raw);
  return out.str();
}

/// Whether any process holds a lock on the file at `path`: a transaction is under way in it. A reader counts too: a
/// connection that took its shared lock before the damage goes on from the pages it holds and, writing, gives the file
/// the very change counter that the damage gave it, so that the connections that read the damage keep it as current.
bool locked(const std::string& path) {
  struct stat file {};
  if (::stat(path.c_str(), &file) != 0) return false;
  const std::string inode = ":" + std::to_string(file.st_ino) + " ";
  std::istringstream lines(os::readFile("/proc/locks").value_or(""));
  for (std::string line; std::getline(lines, line);) {
    const bool lock = line.find(" WRITE ") != std::string::npos || line.find(" READ ") != std::string::npos;
    if (lock && line.find(inode) != std::string::npos) return true;
  }
  return false;
}

bool stopped(pid_t pid) {
  const std::string stat = os::readFile("/proc/" + std::to_string(pid) + "/stat").value_or("");
  const std::size_t state = stat.rfind(") ");
  if (state == std::string::npos) return true;
  const char now = stat[state + 2];
  return now != 'R' && now != 'S' && now != 'D';
}

TEST_F(StoreTortureTest, EveryAnsweredSetAndDeleteHoldsThroughDamageAndKills) {
  ASSERT_EQ(set("seed", "x"), "0");
  std::mt19937 random(std::random_device{}());
  constexpr int kProcesses = 3;
  // Writer n prints the keys "pn-...".
  std::vector<std::unique_ptr<Writer>> writers;
  std::vector<std::size_t> running;
  const auto start = [&] {
    running.push_back(writers.size());
    writers.push_back(std::make_unique<Writer>(
        std::vector<std::string>{"mixed", database, "p" + std::to_string(writers.size()), "2", "1000000"}));
    EXPECT_TRUE(writers.back()->process);
  };
  const auto pid = [&](std::size_t writer) { return writers[writer]->process->pid(); };
  for (int i = 0; i < kProcesses; ++i) start();

  std::set<std::string> excused;
  std::set<std::string> renamed;
  std::vector<Round> history;
  int rounds = 0;
  const auto end = os::Clock::now() + runTime();
  while (os::Clock::now() < end && !HasFailure()) {
    os::Clock::sleep(std::chrono::milliseconds(std::uniform_int_distribution(100, 400)(random)));
    // The writers stand still while the damage goes in, so that the keys it may cost are those on its page; and it
    // comes to the file at rest, not into a transaction that a writer holds half done.
    bool atRest = false;
    for (int attempt = 0; attempt < 100 && !atRest; ++attempt) {
      if (attempt > 0) {
        for (const std::size_t writer : running) ::kill(pid(writer), SIGCONT);
        os::Clock::sleep(std::chrono::milliseconds(std::uniform_int_distribution(1, 5)(random)));
      }
      for (const std::size_t writer : running) ::kill(pid(writer), SIGSTOP);
      for (const std::size_t writer : running) ASSERT_TRUE(eventually([&] { return stopped(pid(writer)); }));
      atRest = !locked(database);
    }
    Round& round = history.emplace_back();
    round.when = timeOfDay();
    for (const std::size_t writer : running) round.printed[writer] = writers[writer]->answered().size();
    const std::optional<Damage> damage =
        atRest ? pickDamage(os::readFile(database).value_or(""), random) : std::nullopt;
    if (damage) {
      excused.insert(damage->keysAtRisk.begin(), damage->keysAtRisk.end());
      const std::string file = os::readFile(database).value_or("");
      const auto old = static_cast<unsigned char>(file[damage->offset]);
      auto value = static_cast<unsigned char>(old ^ std::uniform_int_distribution(1, 255)(random));
      // A header that SQLite takes, with another page size or another version it knows, is written through by every
      // connection before any repair could run: only what it refuses is planted there.
      const bool pageSize = damage->offset == 16 || damage->offset == 17;
      while ((pageSize &&
              std::has_single_bit(static_cast<unsigned>(damage->offset == 16 ? value << 8 : 0x1000 | value))) ||
             (damage->offset == 19 && value <= 2)) {
        value = static_cast<unsigned char>(old ^ std::uniform_int_distribution(1, 255)(random));
      }
      plantDamage(database, damage->offset, value);
      ++rounds;
      const std::set<std::string> written = namesWritten(*damage, file, value);
      renamed.insert(written.begin(), written.end());
      round.damage = describe(*damage, file, value, written);
    }
    for (const std::size_t writer : running) ::kill(pid(writer), SIGCONT);
    os::Clock::sleep(std::chrono::milliseconds(std::uniform_int_distribution(20, 200)(random)));
    const auto victim = running.begin() + std::uniform_int_distribution<long>(0, std::ssize(running) - 1)(random);
    round.killed = *victim;
    writers[*victim]->process->kill();
    running.erase(victim);
    start();
  }
  for (const std::size_t writer : running) writers[writer]->process->kill();

  // The last state of each key, as its writer was answered.
  std::map<std::string, char> last;
  int sets = 0;
  int deletes = 0;
  for (const auto& writer : writers) {
    for (const std::string& line : writer->answered()) {
      if (line.size() < 3) continue;
      const char what = line[0];
      const std::string key = line.substr(2);
      sets += what == 'S' ? 1 : 0;
      deletes += what == 'D' ? 1 : 0;
      char& state = last[key];
      if (what == 'S' && state == 0) state = 'S';
      if (what == 'X' && state != 'D') state = 'X';
      if (what == 'D') state = 'D';
    }
  }
  void* ref = vesk_createLibRef(database.c_str());
  ASSERT_NE(ref, nullptr);
  int lost = 0;
  int cameBack = 0;
  int cameBackRenamed = 0;
  int counted = 0;
  // The first few keys that fail are told in full.
  int told = 0;
  const auto tell = [&](const std::string& key) {
    constexpr int kTold = 5;
    return told++ < kTold ? account(key, writers, history, logText(), database) : std::string();
  };
  for (const auto& [key, state] : last) {
    char buffer[64] = {};
    char* data = buffer;
    int size = sizeof buffer;
    const int result = vesk_getValueForKey(ref, "Writers", "Many", key.c_str(), &data, &size, true);
    // A deleted record's name that a damage wrote onto another record's row names that row, counted apart.
    if (state == 'D' && result != -8 && renamed.contains(key)) {
      ++cameBackRenamed;
    } else if (state == 'D' && result != -8) {
      ++cameBack;
      ADD_FAILURE() << key << " came back after its delete answered 0: " << result << tell(key);
    }
    if (state != 'S') continue;
    if (excused.contains(key)) {
      counted += result == 0 ? 0 : 1;
      continue;
    }
    if (result != 0 || std::string(buffer) != "value-" + key.substr(key.rfind('-') + 1)) {
      ++lost;
      ADD_FAILURE() << key << " was answered 0 and reads " << result << " " << buffer << tell(key);
    }
  }
  EXPECT_EQ(vesk_freeLibRef(&ref), 0);
  if (const char* log = std::getenv("STORE_TORTURE_LOG")) os::writeFileAtomically(log, logText());
  EXPECT_EQ(integrity(database), "ok");
  EXPECT_GT(rounds, 0);
  EXPECT_GT(sets, 0);
  std::printf(
      "rounds %d, processes %d, sets answered %d, deletes answered %d, lost %d, came back %d, lost with a "
      "damaged page of the table %d, names of deleted records that damage wrote onto another row %d\n",
      rounds, static_cast<int>(writers.size()), sets, deletes, lost, cameBack, counted, cameBackRenamed);
}

}  // namespace
