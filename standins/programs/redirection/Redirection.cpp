// Stands in for the stage-redirection tool of the product's utilities folder. Each run appends one line to
// "<its own path>.calls": its arguments joined by blanks, an empty line for none. Runs that overlap each write
// their line whole.

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "os/Descriptor.h"

int main(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) line.append(i > 1 ? " " : "").append(argv[i]);
  line.push_back('\n');
  char self[4096] = {};
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return 2;
  const std::string calls = std::string(self, static_cast<size_t>(length)) + ".calls";
  const os::Descriptor file(::open(calls.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
  if (!file) return 2;
  return ::write(file.get(), line.data(), line.size()) == static_cast<ssize_t>(line.size()) ? 0 : 2;
}
