// vesk-client [--as-nobody] COMMAND DATABASE ARGUMENTS...
//   set D S K V          prints the result
//   get D S K            prints the result and the value
//   write-many PREFIX N  sets D/S/PREFIX-i to value-i for i below N; prints each key whose set answered 0
//   hold                 takes an exclusive lock on the file, prints "locked", keeps it until standard input ends
// vesk-client backup FOLDER   backs the folder up and prints where it went
// vesk-client chown PATH       gives the path and all below it to root, and prints whether that worked
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "include/vesk.h"
#include "include/vesk_native.h"

namespace {

constexpr uid_t kNobody = 65534;

int usage() {
  std::fputs("usage: vesk-client [--as-nobody] set|get|write-many|hold DATABASE ...\n", stderr);
  return 2;
}

int hold(const char* database) {
  sqlite3* connection = nullptr;
  if (sqlite3_open(database, &connection) != SQLITE_OK ||
      sqlite3_exec(connection, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "cannot lock: %s\n", sqlite3_errmsg(connection));
    return 1;
  }
  std::puts("locked");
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
  if (!arguments.empty() && arguments.front() == "--as-nobody") {
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) return 3;
    arguments.erase(arguments.begin());
  }
  if (arguments.size() < 2) return usage();
  const std::string& command = arguments[0];
  const char* database = arguments[1].c_str();
  if (command == "hold") return hold(database);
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
