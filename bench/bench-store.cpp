// The preference store through its C interface beside bare SQLite, on files of the same journal settings, and a get
// that misses beside one that hits on the large store.
// Prints one row per case: name, our seconds, the peer's seconds, our peak memory in KiB, the peer's name, the goals.
#include <sqlite3.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "include/vesk.h"

namespace {

// Builds four databases of 1,000 to 100,000 filler rows in the given folder, then times batches of
// sets and gets on them and prints each row as soon as its two figures exist. The store and the
// bare SQLite loops work on the same table, so rows written through one can be read through the
// other. Filler, sets and gets keep to separate subDomains. Order matters in main: the gets write
// their own rows before they are timed, and the bare gets read rows that the store wrote just
// before.
constexpr int kSets = 300;
constexpr int kGets = 20000;

using Seconds = std::chrono::duration<double>;

// Runs the body once and returns the whole batch's seconds, not a mean per call. Key building
// inside a body is timed too, on both sides of a comparison.
template <typename Body>
double timed(Body body) {
  const auto start = std::chrono::steady_clock::now();
  body();
  return Seconds(std::chrono::steady_clock::now() - start).count();
}

// The peak covers the whole process so far, so a later row never shows less than an earlier one.
long peakKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

std::string key(int i) {
  return "key-" + std::to_string(i);
}

/// Adds `count` rows of filler in one transaction, as the store's own table holds them.
void fill(const std::string& path, int count) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  // Does nothing where the table already exists. The primary key lets the inserts below replace
  // rows when the same folder is used again.
  sqlite3_exec(db,
               "CREATE TABLE IF NOT EXISTS vesk_data ( domain varchar(25), subDomain varchar(25), key varchar(100), "
               "value TEXT, PRIMARY KEY (domain, subDomain, key) );",
               nullptr, nullptr, nullptr);
  // Without one transaction around the loop, each of up to 100,000 inserts would commit by itself.
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO vesk_data VALUES ('Bench', 'Filler', ?, ?)", -1, &insert, nullptr);
  const std::string value(64, 'A');
  for (int i = 0; i < count; ++i) {
    const std::string name = key(i);
    // The name dies at the end of each turn, so SQLite must copy it; the value outlives the
    // statement and needs no copy.
    sqlite3_bind_text(insert, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, value.c_str(), -1, SQLITE_STATIC);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

/// A store made by the store itself, with `records` rows of filler.
void* openStore(const std::string& path, int records) {
  // Comes before the fill, so that the store creates the file. A null is reported here and still
  // returned; main stops on it once all four have been tried.
  void* ref = vesk_createLibRef(path.c_str());
  if (!ref) std::fprintf(stderr, "cannot open %s\n", path.c_str());
  fill(path, records);
  return ref;
}

double storeSets(void* ref) {
  return timed([&] {
    for (int i = 0; i < kSets; ++i) vesk_setValueForKey(ref, "Bench", "Sets", key(i).c_str(), "a value of some length");
  });
}

/// The same transaction on bare SQLite: begin, one bound insert-or-replace, end.
double bareSets(const std::string& path) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  const double seconds = timed([&] {
    for (int i = 0; i < kSets; ++i) {
      sqlite3_exec(db, "BEGIN TRANSACTION \"setValueTransaction\"", nullptr, nullptr, nullptr);
      // Prepared and finalised anew for every set, so that cost is part of the peer's figure.
      sqlite3_stmt* insert = nullptr;
      sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO vesk_data (domain, subDomain, key, value) VALUES (?, ?, ?, ?)", -1,
                         &insert, nullptr);
      const std::string name = key(i);
      sqlite3_bind_text(insert, 1, "Bench", -1, SQLITE_STATIC);
      sqlite3_bind_text(insert, 2, "Sets", -1, SQLITE_STATIC);
      sqlite3_bind_text(insert, 3, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 4, "7A3F0C11D2E4B5A6978812AABBCCDDEE7A3F0C11D2E4B5A6978812AABBCCDDEE", -1,
                        SQLITE_STATIC);
      sqlite3_step(insert);
      sqlite3_finalize(insert);
      sqlite3_exec(db, "END TRANSACTION \"setValueTransaction\"", nullptr, nullptr, nullptr);
    }
  });
  sqlite3_close(db);
  return seconds;
}

double storeGets(void* ref, int spread) {
  // Untimed: writes the 100 rows that the loop below reads. They lie evenly over the key range:
  // with a spread of 100,000, i = 37 gives key-37000.
  for (int i = 0; i < 100; ++i) vesk_setValueForKey(ref, "Bench", "Gets", key(i * spread / 100).c_str(), "a value");
  char buffer[64];
  return timed([&] {
    for (int i = 0; i < kGets; ++i) {
      // Set again on every turn, because the call gets both by address and may change them. The
      // 20,000 gets read each of the 100 keys 200 times.
      char* data = buffer;
      int size = sizeof buffer;
      vesk_getValueForKey(ref, "Bench", "Gets", key((i % 100) * spread / 100).c_str(), &data, &size, true);
    }
  });
}

/// Gets of keys that the store does not hold, spread as the hits are.
double storeMisses(void* ref, int spread) {
  char buffer[64];
  return timed([&] {
    for (int i = 0; i < kGets; ++i) {
      char* data = buffer;
      int size = sizeof buffer;
      // The prefix keeps these keys apart from those that storeGets wrote in the same subDomain.
      vesk_getValueForKey(ref, "Bench", "Gets", ("missing-" + key((i % 100) * spread / 100)).c_str(), &data, &size,
                          true);
    }
  });
}

double bareGets(const std::string& path, int spread) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  const double seconds = timed([&] {
    for (int i = 0; i < kGets; ++i) {
      sqlite3_stmt* select = nullptr;
      sqlite3_prepare_v2(db, "SELECT value FROM vesk_data WHERE domain = ? AND subDomain = ? AND key = ?", -1, &select,
                         nullptr);
      const std::string name = key((i % 100) * spread / 100);
      sqlite3_bind_text(select, 1, "Bench", -1, SQLITE_STATIC);
      sqlite3_bind_text(select, 2, "Gets", -1, SQLITE_STATIC);
      sqlite3_bind_text(select, 3, name.c_str(), -1, SQLITE_TRANSIENT);
      // The full primary key matches one row at most, so this steps once onto the row and once to
      // the end.
      while (sqlite3_step(select) == SQLITE_ROW) {
      }
      sqlite3_finalize(select);
    }
  });
  sqlite3_close(db);
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: bench-store FOLDER\n", stderr);
    return 2;
  }
  const std::string folder = argv[1];
  std::filesystem::create_directories(folder);

  void* small = openStore(folder + "/small.db", 1000);
  void* medium = openStore(folder + "/medium.db", 10000);
  void* large = openStore(folder + "/large.db", 100000);
  void* bare = openStore(folder + "/bare.db", 10000);
  // Checked before any timing, since the calls below use all four references.
  if (!small || !medium || !large || !bare) return 1;

  const double ourSets = storeSets(medium);
  const double peerSets = bareSets(folder + "/bare.db");
  std::printf("store set, 10,000 records\t%.4f\t%.4f\t%ld\tbare SQLite transaction\tratio<=1.3\n", ourSets, peerSets,
              peakKiB());

  const double getsSmall = storeGets(small, 1000);
  // Serves twice: as our figure against the small store, and as the peer's figure for the misses.
  const double getsLarge = storeGets(large, 100000);
  std::printf("store get, 100,000 records\t%.4f\t%.4f\t%ld\tstore get, 1,000 records\tratio<=1.5\n", getsLarge,
              getsSmall, peakKiB());

  const double missesLarge = storeMisses(large, 100000);
  std::printf(
      "store get that misses, 100,000 records\t%.4f\t%.4f\t%ld\tstore get that hits, 100,000 records\t"
      "ratio<=2\n",
      missesLarge, getsLarge, peakKiB());

  const double getsMedium = storeGets(medium, 10000);
  storeGets(bare, 10000);  // the same rows, so that the bare SELECT finds them
  // Closes the store's reference first, so that bareGets reads the file through its own connection
  // alone.
  vesk_freeLibRef(&bare);
  const double peerGets = bareGets(folder + "/bare.db", 10000);
  std::printf("store get, 10,000 records\t%.4f\t%.4f\t%ld\tbare SELECT\t\n", getsMedium, peerGets, peakKiB());

  // The call takes the address of a pointer; here that is the loop's copy, so the three variables
  // keep their old values and must not be used afterwards.
  for (void* ref : {small, medium, large}) vesk_freeLibRef(&ref);
  // The goals are only printed, so a missed ratio still exits with 0.
  return 0;
}
