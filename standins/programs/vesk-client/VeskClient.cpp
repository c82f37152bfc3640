// vesk-client [--as USER] COMMAND DATABASE ARGUMENTS...
//   set D S K V          prints the result
//   get D S K            prints the result and the value
//   delete D S K         prints the result
//   write-many PREFIX N  sets D/S/PREFIX-i to value-i for i below N; prints each key whose set answered 0
//   threads PREFIX T N   T threads set N keys each, PREFIX-t-i to value-i, making a new reference every few sets,
//                        while one more thread makes and frees references; prints each key whose set answered 0
//   mixed PREFIX T N     T threads, each with one reference that it keeps, and one more that makes a new reference
//                        every few calls, set N keys each, PREFIX-t-i to value-i, and delete every fourth key two
//                        sets after setting it; each prints "S KEY" for a set that answered 0, "X KEY" before a
//                        delete and "D KEY" for a delete that answered 0
//   hold                 takes an exclusive lock on the file, prints "locked", keeps it until standard input ends
//   hold-write           writes rows inside a transaction until some reach the file, prints "written", and keeps
//                        the transaction open until standard input ends
// vesk-client backup FOLDER   backs the folder up and prints where it went
// vesk-client chown PATH       gives the path and all below it to root, and prints whether that worked
#include <pwd.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "include/vesk.h"
#include "include/vesk_native.h"

namespace {

int usage() {
  std::fputs("usage: vesk-client [--as USER] set|get|delete|write-many|threads|mixed|hold|hold-write DATABASE ...\n",
             stderr);
  return 2;
}

bool becomeUser(const std::string& name) {
  const passwd* user = ::getpwnam(name.c_str());
  return user && ::setgid(user->pw_gid) == 0 && ::setuid(user->pw_uid) == 0;
}

/// Writers that each make a new reference every few sets, beside a thread that only makes and frees references.
int threads(const char* database, const std::string& prefix, int writers, int sets) {
  constexpr int kSetsPerReference = 10;
  std::mutex printing;
  std::atomic<int> running = writers;
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    while (running > 0) {
      void* ref = vesk_createLibRef(database);
      vesk_freeLibRef(&ref);
    }
  });
  for (int t = 0; t < writers; ++t) {
    threads.emplace_back([&, t] {
      void* ref = nullptr;
      for (int i = 0; i < sets; ++i) {
        if (i % kSetsPerReference == 0) {
          vesk_freeLibRef(&ref);
          ref = vesk_createLibRef(database);
        }
        const std::string key = prefix + "-" + std::to_string(t) + "-" + std::to_string(i);
        const std::string value = "value-" + std::to_string(i);
        if (ref && vesk_setValueForKey(ref, "Writers", "Many", key.c_str(), value.c_str()) == 0) {
          const std::lock_guard lock(printing);
          std::printf("%s\n", key.c_str());
          std::fflush(stdout);
        }
      }
      vesk_freeLibRef(&ref);
      --running;
    });
  }
  for (std::thread& thread : threads) thread.join();
  return 0;
}

/// Sets and deletes from threads with references that last and one whose references churn.
int mixed(const char* database, const std::string& prefix, int lasting, int sets) {
  constexpr int kCallsPerReference = 10;
  std::mutex printing;
  const auto print = [&](const char* what, const std::string& key) {
    const std::lock_guard lock(printing);
    std::printf("%s %s\n", what, key.c_str());
    std::fflush(stdout);
  };
  std::vector<std::thread> threads;
  for (int t = 0; t <= lasting; ++t) {
    threads.emplace_back([&, t] {
      const bool churning = t == lasting;
      void* ref = vesk_createLibRef(database);
      const auto name = [&](int i) { return prefix + "-" + std::to_string(t) + "-" + std::to_string(i); };
      for (int i = 0; i < sets; ++i) {
        if (churning && i % kCallsPerReference == 0) {
          vesk_freeLibRef(&ref);
          ref = vesk_createLibRef(database);
        }
        if (!ref) ref = vesk_createLibRef(database);
        const std::string value = "value-" + std::to_string(i);
        if (ref && vesk_setValueForKey(ref, "Writers", "Many", name(i).c_str(), value.c_str()) == 0)
          print("S", name(i));
        if (ref && i % 4 == 2) {
          print("X", name(i - 2));
          if (vesk_deleteRecordForFields(ref, "Writers", "Many", name(i - 2).c_str()) == 0) print("D", name(i - 2));
        }
      }
      vesk_freeLibRef(&ref);
    });
  }
  for (std::thread& thread : threads) thread.join();
  return 0;
}

/// Runs `statements` on a connection of its own, prints `held`, and keeps what they hold until standard input ends.
int holdWhile(const char* database, const char* statements, const char* held) {
  sqlite3* connection = nullptr;
  if (sqlite3_open(database, &connection) != SQLITE_OK ||
      sqlite3_exec(connection, statements, nullptr, nullptr, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "cannot hold: %s\n", sqlite3_errmsg(connection));
    return 1;
  }
  std::puts(held);
  std::fflush(stdout);
  char ignored[64];
  while (::read(STDIN_FILENO, ignored, sizeof ignored) > 0) {
  }
  sqlite3_exec(connection, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(connection);
  return 0;
}

int get(void* ref, const char* domain, const char* subDomain, const char* key) {
  int size = 0;
  int result = vesk_getValueForKey(ref, domain, subDomain, key, nullptr, &size, true);
  std::vector<char> buffer(size > 0 ? size : 1);
  if (result == 0) {
    char* data = buffer.data();
    result = vesk_getValueForKey(ref, domain, subDomain, key, &data, &size, true);
  }
  std::printf("%d %s\n", result, result == 0 ? buffer.data() : "");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  if (arguments.size() > 1 && arguments.front() == "--as") {
    if (!becomeUser(arguments[1])) return 3;
    arguments.erase(arguments.begin(), arguments.begin() + 2);
  }
  if (arguments.size() < 2) return usage();
  const std::string& command = arguments[0];
  const char* database = arguments[1].c_str();
  if (command == "hold") return holdWhile(database, "BEGIN EXCLUSIVE", "locked");
  // With a cache of two pages the transaction spills into the file before it ends, so that a kill leaves the file
  // half written beside a journal that must be played back.
  if (command == "hold-write") {
    return holdWhile(database,
                     "PRAGMA cache_size = 2; BEGIN IMMEDIATE; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                     "FROM n WHERE i < 500) INSERT INTO vesk_data SELECT 'Held', 'Write', 'k' || i, "
                     "hex(randomblob(200)) FROM n",
                     "written");
  }
  if (command == "threads" && arguments.size() == 5) {
    return threads(database, arguments[2], std::atoi(arguments[3].c_str()), std::atoi(arguments[4].c_str()));
  }
  if (command == "mixed" && arguments.size() == 5) {
    return mixed(database, arguments[2], std::atoi(arguments[3].c_str()), std::atoi(arguments[4].c_str()));
  }
  if (command == "chown") {
    std::puts(utilChown(arguments[1]) ? "true" : "false");
    return 0;
  }
  if (command == "backup") {
    std::string backup;
    if (!utilBackupFolderIfExits(arguments[1], backup)) return 1;
    std::puts(backup.c_str());
    return 0;
  }

  void* ref = vesk_createLibRef(database);
  if (!ref) {
    std::puts("noref");
    return 1;
  }
  if (command == "set" && arguments.size() == 6) {
    std::printf("%d\n", vesk_setValueForKey(ref, arguments[2].c_str(), arguments[3].c_str(), arguments[4].c_str(),
                                            arguments[5].c_str()));
  } else if (command == "get" && arguments.size() == 5) {
    get(ref, arguments[2].c_str(), arguments[3].c_str(), arguments[4].c_str());
  } else if (command == "delete" && arguments.size() == 5) {
    std::printf("%d\n",
                vesk_deleteRecordForFields(ref, arguments[2].c_str(), arguments[3].c_str(), arguments[4].c_str()));
  } else if (command == "write-many" && arguments.size() == 4) {
    const int count = std::atoi(arguments[3].c_str());
    for (int i = 0; i < count; ++i) {
      const std::string key = arguments[2] + "-" + std::to_string(i);
      const std::string value = "value-" + std::to_string(i);
      if (vesk_setValueForKey(ref, "Writers", "Many", key.c_str(), value.c_str()) == 0) {
        std::printf("%s\n", key.c_str());
        std::fflush(stdout);
      }
    }
  } else {
    return usage();
  }
  std::fflush(stdout);
  return vesk_freeLibRef(&ref) == 0 ? 0 : 1;
}
