#include "os/FileContents.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

Descriptor openRegularFile(const std::string& path, int flags, mode_t mode, struct stat* status) {
  Descriptor file(::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode));
  struct stat own {};
  struct stat& found = status ? *status : own;
  if (!file || ::fstat(file.get(), &found) != 0) return {};
  if (!S_ISREG(found.st_mode)) {
    file.reset();
    errno = S_ISDIR(found.st_mode) ? EISDIR : EINVAL;
  }
  return file;
}

Owned<std::FILE, std::fclose> openRegularFileToRead(const std::string& path) {
  Descriptor file = openRegularFile(path, O_RDONLY);
  if (!file) return nullptr;
  Owned<std::FILE, std::fclose> stream(::fdopen(file.get(), "rb"));
  if (stream) file.release();
  return stream;
}

namespace {

/// Up to `most` bytes from where the descriptor stands, in a buffer sized once for `expected` of them.
std::optional<std::string> readUpTo(int fd, size_t most, size_t expected) {
  std::string bytes;
  bytes.reserve(std::min(most, expected));
  std::array<char, 65536> buffer;
  while (bytes.size() < most) {
    const size_t wanted = std::min(buffer.size(), most - bytes.size());
    const ssize_t count = TEMP_FAILURE_RETRY(::read(fd, buffer.data(), wanted));
    if (count < 0) return std::nullopt;
    if (count == 0) break;
    bytes.append(buffer.data(), static_cast<size_t>(count));
  }
  return bytes;
}

}  // namespace

std::optional<std::string> readFile(const std::string& path, size_t limit) {
  struct stat status {};
  const Descriptor file = openRegularFile(path, O_RDONLY, 0, &status);
  if (!file) return std::nullopt;
  // Files of the kernel's own, as under /proc, have no size until they are read.
  const auto size = static_cast<size_t>(status.st_size);
  if (size > limit) {
    errno = EFBIG;
    return std::nullopt;
  }
  auto bytes = readUpTo(file.get(), limit == SIZE_MAX ? limit : limit + 1, size);
  if (bytes && bytes->size() > limit) {
    errno = EFBIG;
    return std::nullopt;
  }
  return bytes;
}

std::optional<std::string> readFileStart(const std::string& path, size_t count) {
  struct stat status {};
  const Descriptor file = openRegularFile(path, O_RDONLY, 0, &status);
  if (!file) return std::nullopt;
  return readUpTo(file.get(), count, static_cast<size_t>(status.st_size));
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
