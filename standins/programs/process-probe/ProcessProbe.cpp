// A program for tests of launching and finding processes.
//
//   process-probe exit N             ends at once with status N
//   process-probe sleep              sleeps until it is killed
//   process-probe app NAME           announces itself as an application called NAME, then sleeps
//   process-probe record FILE ARG... writes its arguments to FILE, one a line, and ends

#include <unistd.h>

#include <cstdlib>
#include <string>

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
  return 64;
}
