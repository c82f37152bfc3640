#include "download/engine/RuskFileUtil.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>

#include "download/engine/ruskLogger.h"
#include "download/engine/ruskUtilities.h"
#include "os/Clock.h"
#include "os/FileContents.h"

namespace {

constexpr auto kOpenRetryWait = 500ms;

/// A full volume or quota reports as short of space; anything else as another file failure.
std::uint64_t fileFailureCode(const std::string& path, int error) {
  if (error == ENOSPC || error == EDQUOT) return ruskUtilities::kNotEnoughSpace;
  std::uint64_t ignored = 0;
  if (!ruskUtilities::utilHaveEnoughSpace(path, 0, ignored)) return ruskUtilities::kNotEnoughSpace;
  ruskLog()->info("some exception has come");
  return ruskUtilities::kOtherFailure;
}

}  // namespace

RuskFileUtil::~RuskFileUtil() {
  closeFile();
}

bool RuskFileUtil::init(const std::string& path, int) {
  std::lock_guard lock(m_lock);
  if (m_descriptor >= 0) ::close(m_descriptor);
  m_descriptor = ruskUtilities::openRegularFile(path, O_RDWR);
  if (m_descriptor < 0) {
    ruskLog()->info("File handle for %s couldn't be initialised. Retrying now.", path.c_str());
    os::Clock::sleep(kOpenRetryWait);
    m_descriptor = ruskUtilities::openRegularFile(path, O_RDWR);
  }
  if (m_descriptor < 0) {
    const int error = errno;
    ruskLog()->error("", "Retry count: %d reached, but File handle for %s couldn't be initialised.", 2, path.c_str());
    m_lastError = {};
    m_lastError.type = ERROR_FILE_SYSTEM;
    m_lastError.platformCode = fileFailureCode(path, error);
    m_lastError.message = os::describeError(error);
    return false;
  }
  m_path = path;
  return true;
}

void RuskFileUtil::fail(const std::string& message) {
  const int error = errno;
  m_lastError = {};
  m_lastError.type = ERROR_FILE_SYSTEM;
  m_lastError.platformCode = fileFailureCode(m_path, error);
  m_lastError.message = message.empty() ? os::describeError(error) : message;
}

bool RuskFileUtil::writeSegment(std::uint64_t offset, const void* data, std::uint32_t length) {
  std::lock_guard lock(m_lock);
  if (m_descriptor < 0) {
    ruskLog()->error("", "file handler not initialized");
    return false;
  }
  const auto* bytes = static_cast<const unsigned char*>(data);
  std::uint64_t written = 0;
  while (written < length) {
    const ssize_t n = ::pwrite(m_descriptor, bytes + written, length - written, static_cast<off_t>(offset + written));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      fail("Failed to write the segment in the file which is to be downloaded");
      return false;
    }
    written += static_cast<std::uint64_t>(n);
  }
  return true;
}

bool RuskFileUtil::readSegment(std::uint64_t offset, void* buffer, std::uint32_t length) {
  std::lock_guard lock(m_lock);
  if (m_descriptor < 0) {
    ruskLog()->error("", "file handler not initialized");
    return false;
  }
  auto* bytes = static_cast<unsigned char*>(buffer);
  std::uint64_t done = 0;
  while (done < length) {
    const ssize_t n = ::pread(m_descriptor, bytes + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      fail({});
      return false;
    }
    if (n == 0) break;  // the end of the file
    done += static_cast<std::uint64_t>(n);
  }
  return true;
}

bool RuskFileUtil::readCompleteFile(std::unique_ptr<unsigned char[]>& buffer, std::uint64_t& size,
                                    std::uint64_t offset) {
  std::lock_guard lock(m_lock);
  if (m_descriptor < 0) {
    ruskLog()->error("", "file handler not initialized");
    return false;
  }
  struct stat info {};
  if (::fstat(m_descriptor, &info) != 0) {
    fail({});
    return false;
  }
  const std::uint64_t total = static_cast<std::uint64_t>(info.st_size);
  const std::uint64_t length = total > offset ? total - offset : 0;
  std::unique_ptr<unsigned char[]> data(new (std::nothrow) unsigned char[length + 1]);
  if (!data) {
    errno = ENOMEM;
    fail({});
    return false;
  }
  std::uint64_t done = 0;
  while (done < length) {
    const ssize_t n = ::pread(m_descriptor, data.get() + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      fail({});
      return false;
    }
    if (n == 0) break;
    done += static_cast<std::uint64_t>(n);
  }
  data[done] = 0;
  buffer = std::move(data);
  size = done;
  return true;
}

bool RuskFileUtil::truncate(std::uint64_t size) {
  std::lock_guard lock(m_lock);
  if (m_descriptor < 0) {
    ruskLog()->error("", "file handler not initialized");
    return false;
  }
  if (::ftruncate(m_descriptor, static_cast<off_t>(size)) != 0) {
    fail({});
    return false;
  }
  return true;
}

InternalErrorPacket RuskFileUtil::getLastError() const {
  std::lock_guard lock(m_lock);
  return m_lastError;
}

bool RuskFileUtil::closeFile() {
  std::lock_guard lock(m_lock);
  if (m_descriptor >= 0) ::close(m_descriptor);
  m_descriptor = -1;
  return true;
}

bool RuskFileUtil::deleteFile(const std::string& path) {
  std::lock_guard lock(m_lock);
  std::uint64_t err = 0;
  ruskUtilities::deleteFile(path.c_str(), err);
  return true;
}

bool RuskFileUtil::isOpen() const {
  std::lock_guard lock(m_lock);
  return m_descriptor >= 0;
}
