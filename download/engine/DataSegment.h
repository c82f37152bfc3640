#pragma once

#include <cstdint>
#include <memory>

/// One byte range of the remote file, with its bytes in memory while they are fetched and written. Owned by the
/// download's segment pool and addressed by index.
class DataSegment {
public:
  void init(std::uint64_t start, std::uint64_t size, std::uint64_t index);
  /// Allocates `size` bytes (0: the segment's size) unless a buffer exists; false when memory is short.
  bool allocateSegmentBuffer(std::uint64_t size = 0);
  void assignSegmentBuffer(std::unique_ptr<unsigned char[]> buffer, std::uint64_t size);
  void deallocateSegmentBuffer();
  /// Forgets the bytes present from an earlier attempt.
  void resetSegmentInfo();
  /// That, and frees the buffer.
  void resetSegment();
  bool Serialize() const { return false; }
  bool deSerialize(const void*) { return true; }

  std::uint64_t size = 0;  // 0: unknown, a whole-file stream
  std::uint64_t index = 0;
  std::unique_ptr<unsigned char[]> buffer;
  std::uint64_t bufferSize = 0;
  std::uint64_t start = 0;
  /// start + size - 1, or 0 when size is 0.
  std::uint64_t end = 0;
  /// Bytes of this segment already in the output from an earlier attempt.
  std::uint64_t bytesPresent = 0;
};
