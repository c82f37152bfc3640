#include "os/FileContents.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <system_error>
#include <tuple>

#include "os/Descriptor.h"

namespace os {
namespace {

/// An unguessable name in the folder of `path`. Unlike mkstemp's file, one created under it follows the umask.
std::string temporaryNameBeside(const std::string& path) {
  std::uint64_t random = 0;
  std::ignore = ::getentropy(&random, sizeof random);  // O_EXCL keeps even a poor name safe
  return path.substr(0, path.rfind('/') + 1) + ".tmp" + std::to_string(random);
}

bool inheritPermissions(const std::string& path, int fd) {
  struct stat old {};
  if (::lstat(path.c_str(), &old) != 0 || !S_ISREG(old.st_mode)) return true;
  return ::fchmod(fd, old.st_mode & ACCESSPERMS) == 0;
}

}  // namespace

std::optional<std::string> readFile(const std::string& path) {
  const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) return std::nullopt;

  std::string bytes;
  std::array<char, 16384> buffer;
  for (;;) {
    const ssize_t count = TEMP_FAILURE_RETRY(::read(file.get(), buffer.data(), buffer.size()));
    if (count < 0) return std::nullopt;
    if (count == 0) return bytes;
    bytes.append(buffer.data(), static_cast<size_t>(count));
  }
}

bool writeFileAtomically(const std::string& path, std::string_view bytes) {
  const std::string temporary = temporaryNameBeside(path);
  const Descriptor file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, DEFFILEMODE));
  if (!file) return false;
  if (inheritPermissions(path, file.get()) && writeAll(file.get(), bytes) &&
      std::rename(temporary.c_str(), path.c_str()) == 0) {
    return true;
  }
  const int error = errno;
  ::unlink(temporary.c_str());
  errno = error;
  return false;
}

std::string describeError(int error) {
  return std::generic_category().message(error);
}

}  // namespace os
