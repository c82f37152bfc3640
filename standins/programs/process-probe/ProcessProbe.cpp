// A program for tests of launching and finding processes.
//
//   process-probe exit N             ends at once with status N
//   process-probe sleep              sleeps until it is killed
//   process-probe app NAME           announces itself as an application called NAME, then sleeps
//   process-probe record FILE ARG... writes its arguments to FILE, one a line, and ends
//   process-probe say TEXT           writes TEXT and a line end to its standard output and its standard errors
//   process-probe descriptors        ends with the number of descriptors it was given beyond the standard three

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "os/Descriptor.h"
#include "os/FileContents.h"
#include "os/WindowServer.h"

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "exit" && argc > 2) return std::atoi(argv[2]);
  if (mode == "app" && argc > 2) {
    char self[4096] = {};
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0 || !os::announceApplication(std::string(self, static_cast<size_t>(length)), argv[2])) return 2;
  }
  if (mode == "sleep" || mode == "app") {
    for (;;) ::pause();
  }
  if (mode == "record" && argc > 2) {
    std::string lines;
    for (int i = 3; i < argc; ++i) lines.append(argv[i]).append("\n");
    return os::writeFileAtomically(argv[2], lines) ? 0 : 2;
  }
  if (mode == "say" && argc > 2) {
    const std::string line = std::string(argv[2]) + "\n";
    return os::writeAll(STDOUT_FILENO, line) && os::writeAll(STDERR_FILENO, line) ? 0 : 2;
  }
  if (mode == "descriptors") {
    DIR* folder = ::opendir("/proc/self/fd");
    if (!folder) return 255;
    int count = 0;
    while (const dirent* entry = ::readdir(folder)) {
      const int fd = std::atoi(entry->d_name);
      if (fd > STDERR_FILENO && fd != ::dirfd(folder)) ++count;
    }
    ::closedir(folder);
    return count;
  }
  return 64;
}
