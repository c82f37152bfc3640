#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "download/engine/InternalErrorPacket.h"
#include "download/engine/RuskLock.h"

/// Positioned reads and writes on one open file (a download's output or its resume file). Each seek-and-transfer
/// pair runs under the instance's own lock, so the serializer and other threads may share one. Never throws: a
/// failure answers false and becomes the last error.
class RuskFileUtil {
public:
  /// The open mode of `init`; the file is always opened for reading and writing.
  enum fileMode : int { kUpdate = 1 };

  RuskFileUtil() = default;
  ~RuskFileUtil();
  RuskFileUtil(const RuskFileUtil&) = delete;
  RuskFileUtil& operator=(const RuskFileUtil&) = delete;

  /// Opens the existing file; a failure is retried once after 0.5 s.
  bool init(const std::string& path, int mode = kUpdate);
  bool writeSegment(std::uint64_t offset, const void* data, std::uint32_t length);
  /// A read that reaches the end copies fewer bytes and leaves the rest of `buffer` as it was.
  bool readSegment(std::uint64_t offset, void* buffer, std::uint32_t length);
  /// From `offset` to the end into a new buffer, followed by a zero byte; `size` excludes that byte.
  bool readCompleteFile(std::unique_ptr<unsigned char[]>& buffer, std::uint64_t& size, std::uint64_t offset = 0);
  /// Cuts or extends the open file to `size` bytes.
  bool truncate(std::uint64_t size);
  InternalErrorPacket getLastError() const;
  bool closeFile();
  bool deleteFile(const std::string& path);
  bool isOpen() const;
  const std::string& path() const { return m_path; }

private:
  void fail(const std::string& message);

  int m_descriptor = -1;  // guarded by m_lock, like the fields below
  mutable OwnedRuskLock m_lock;
  InternalErrorPacket m_lastError;
  std::string m_path;
};
