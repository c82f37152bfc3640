#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "os/Descriptor.h"

namespace archive {

/// Reads an archive through a few cached blocks: a reader that moves between the central directory and the entries
/// seeks without a system call, and large reads go straight to the caller. One thread at a time.
class ArchiveFile {
public:
  static std::unique_ptr<ArchiveFile> open(const char* path);

  /// Reads up to `size` bytes at the current position and moves past them.
  size_t read(void* buffer, size_t size);
  /// Reads exactly `size` bytes at `offset`, leaving the position alone.
  bool readAt(uint64_t offset, void* buffer, size_t size);
  bool seek(int64_t offset, int origin);
  uint64_t position() const { return m_position; }
  uint64_t size() const { return m_size; }
  bool failed() const { return m_failed; }
  /// Forgets the blocks read so far and takes the file's size again, so that later reads see the file as it is now
  /// (one that is still being written). The buffers are kept.
  bool forgetReads();

private:
  static constexpr size_t kBlockSize = 64 * 1024;
  static constexpr size_t kBlocks = 4;
  struct Block {
    uint64_t start = UINT64_MAX;
    size_t length = 0;
    uint64_t lastUse = 0;
    std::unique_ptr<unsigned char[]> bytes;
  };

  ArchiveFile(os::Descriptor fd, uint64_t size) : m_fd(std::move(fd)), m_size(size) {}
  const Block* blockAt(uint64_t start);
  size_t copyOut(uint64_t offset, unsigned char* buffer, size_t size);

  os::Descriptor m_fd;
  uint64_t m_size;
  uint64_t m_position = 0;
  uint64_t m_uses = 0;
  bool m_failed = false;
  std::array<Block, kBlocks> m_blocks;
};

}  // namespace archive
