// vesk-session: store references held open in a process of their own, driven one line at a time.
// Each line of standard input is one command; each command prints one line:
//   open PATH             makes a reference and prints its number, or "noref"
//   N set D S K V         prints the result of the set on reference N
//   N get D S K           prints the result and the value
//   N list D S            prints the result and the number of records
//   starve                lets the process open no further descriptor; prints "0"
//   feed                  gives the descriptors back; prints "0"
//   limit BYTES           lets the process grow no file past BYTES, as a full disk would; prints "0"
//   unlimit               lifts that limit; prints "0"
// A value of "-" stands for the empty text.
#include <sys/resource.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "include/vesk.h"

namespace {

std::string get(void* ref, const std::string& domain, const std::string& subDomain, const std::string& key) {
  int size = 0;
  int result = vesk_getValueForKey(ref, domain.c_str(), subDomain.c_str(), key.c_str(), nullptr, &size, true);
  std::vector<char> buffer(size > 0 ? size : 1);
  if (result == 0) {
    char* data = buffer.data();
    result = vesk_getValueForKey(ref, domain.c_str(), subDomain.c_str(), key.c_str(), &data, &size, true);
  }
  return std::to_string(result) + " " + (result == 0 ? buffer.data() : "");
}

std::string list(void* ref, const std::string& domain, const std::string& subDomain) {
  VeskData** records = nullptr;
  const int result = vesk_getRecordsForFields(ref, "*", domain.c_str(), subDomain.c_str(), nullptr, &records);
  int count = 0;
  while (result == 0 && records[count]) ++count;
  return std::to_string(result) + " " + std::to_string(count);
}

}  // namespace

int main() {
  std::vector<void*> refs;
  rlimit fed{};
  ::getrlimit(RLIMIT_NOFILE, &fed);
  rlimit unlimited{};
  ::getrlimit(RLIMIT_FSIZE, &unlimited);
  std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead
  for (std::string line; std::getline(std::cin, line);) {
    std::istringstream words(line);
    std::string first;
    words >> first;
    std::string answer = "bad command";
    if (first == "open") {
      std::string path;
      words >> path;
      void* ref = vesk_createLibRef(path.c_str());
      if (ref) refs.push_back(ref);
      answer = ref ? std::to_string(refs.size() - 1) : "noref";
    } else if (first == "starve") {
      // The lowest free descriptor becomes the limit, so that every further open fails.
      const int lowestFree = ::dup(0);
      ::close(lowestFree);
      rlimit starved = fed;
      starved.rlim_cur = static_cast<rlim_t>(lowestFree);
      answer = std::to_string(::setrlimit(RLIMIT_NOFILE, &starved));
    } else if (first == "feed") {
      answer = std::to_string(::setrlimit(RLIMIT_NOFILE, &fed));
    } else if (first == "limit") {
      rlimit limited = unlimited;
      words >> limited.rlim_cur;
      answer = std::to_string(::setrlimit(RLIMIT_FSIZE, &limited));
    } else if (first == "unlimit") {
      answer = std::to_string(::setrlimit(RLIMIT_FSIZE, &unlimited));
    } else if (const std::size_t index = std::strtoul(first.c_str(), nullptr, 10);
               !first.empty() && std::isdigit(static_cast<unsigned char>(first[0])) && index < refs.size()) {
      void* ref = refs[index];
      std::string command, domain, subDomain, key, value;
      words >> command >> domain >> subDomain >> key >> value;
      if (value == "-") value.clear();
      if (command == "set") {
        answer =
            std::to_string(vesk_setValueForKey(ref, domain.c_str(), subDomain.c_str(), key.c_str(), value.c_str()));
      } else if (command == "get") {
        answer = get(ref, domain, subDomain, key);
      } else if (command == "list") {
        answer = list(ref, domain, subDomain);
      }
    }
    std::cout << answer << std::endl;
  }
  int failures = 0;
  for (void* ref : refs) failures += vesk_freeLibRef(&ref) == 0 ? 0 : 1;
  return failures == 0 ? 0 : 1;
}
