#pragma once

#include <sys/ipc.h>
#include <sys/sem.h>

#include <string>
#include <vector>

#include "os/FileContents.h"

namespace logfiles {

/// The lines of a log file, without their newlines; a last line without one is kept as it stands and flagged.
struct Lines {
  std::vector<std::string> lines;
  bool endsWhole = true;
};

inline Lines read(const std::string& path) {
  Lines result;
  const std::string text = os::readFile(path).value_or("");
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      result.lines.push_back(text.substr(start));
      result.endsWhole = false;
      break;
    }
    result.lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return result;
}

/// The parts of a line, split at the separator; the message, the eleventh, is not split.
inline std::vector<std::string> parts(const std::string& line) {
  std::vector<std::string> result;
  size_t start = 0;
  while (true) {
    const size_t at = line.find(" | ", start);
    if (at == std::string::npos || result.size() == 10) {
      result.push_back(line.substr(start));
      return result;
    }
    result.push_back(line.substr(start, at - start));
    start = at + 3;
  }
}

/// Removes the semaphore set that a log file's lock left behind, such as one that a killed process still counts.
inline void removeLockOf(const std::string& path) {
  const key_t key = ::ftok(path.c_str(), 11);
  if (key == -1) return;
  const int id = ::semget(key, 0, 0);
  if (id != -1) ::semctl(id, 0, IPC_RMID);
}

}  // namespace logfiles
