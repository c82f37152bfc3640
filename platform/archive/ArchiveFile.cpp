/*
 * Serves reads at any offset of a regular file, either from four cached blocks of 64 KiB or
 * straight into the caller's buffer. Both read() and readAt() go through copyOut(), which gets its
 * blocks from blockAt(). Reading uses pread, so the position is only a number kept here.
 */
#include "platform/archive/ArchiveFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace archive {

std::unique_ptr<ArchiveFile> ArchiveFile::open(const char* path) {
  os::Descriptor fd(::open(path, O_RDONLY | O_CLOEXEC));
  struct stat status {};
  if (!fd || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) return nullptr;
  return std::unique_ptr<ArchiveFile>(new ArchiveFile(std::move(fd), static_cast<uint64_t>(status.st_size)));
}

// `start` must be a multiple of kBlockSize; unused blocks hold UINT64_MAX, which is none and so
// never matches. The result holds until the next call, which may refill that block.
const ArchiveFile::Block* ArchiveFile::blockAt(uint64_t start) {
  Block* chosen = &m_blocks[0];
  for (Block& block : m_blocks) {
    if (block.start == start) {
      block.lastUse = ++m_uses;
      return &block;
    }
    // Finds the least recently used block; those never filled have 0 and go first.
    if (block.lastUse < chosen->lastUse) chosen = &block;
  }
  if (!chosen->bytes) chosen->bytes = std::make_unique_for_overwrite<unsigned char[]>(kBlockSize);
  const ssize_t length = ::pread(m_fd.get(), chosen->bytes.get(), kBlockSize, static_cast<off_t>(start));
  if (length < 0) {
    m_failed = true;
    return nullptr;
  }
  chosen->start = start;
  chosen->length = static_cast<size_t>(length);
  chosen->lastUse = ++m_uses;
  return chosen;
}

bool ArchiveFile::forgetReads() {
  for (Block& block : m_blocks) {
    block.start = UINT64_MAX;
    block.length = 0;
  }
  struct stat status {};
  // On failure the blocks are already forgotten, but the size and failed() keep their old values.
  if (::fstat(m_fd.get(), &status) != 0) return false;
  m_size = static_cast<uint64_t>(status.st_size);
  m_failed = false;
  return true;
}

size_t ArchiveFile::copyOut(uint64_t offset, unsigned char* buffer, size_t size) {
  size_t done = 0;
  while (done < size && offset + done < m_size) {
    const uint64_t at = offset + done;
    const size_t remaining = size - done;
    // 100 bytes at 65,500 come in two rounds: 36 from the block at 0, then 64 from the block at
    // 65,536.
    const uint64_t start = at / kBlockSize * kBlockSize;
    const bool cached = std::ranges::any_of(m_blocks, [&](const Block& block) { return block.start == start; });
    // Large reads leave the cached blocks in place. If the first block is cached, it is used
    // before the rest is read directly.
    if (remaining >= kBlockSize && !cached) {
      const ssize_t length = ::pread(m_fd.get(), buffer + done, remaining, static_cast<off_t>(at));
      if (length <= 0) {
        m_failed = length < 0;
        break;
      }
      done += static_cast<size_t>(length);
      continue;
    }
    const Block* block = blockAt(start);
    // The file ended before m_size; stopping here also keeps the subtraction below from wrapping.
    if (!block || at - start >= block->length) break;
    const size_t length = std::min(remaining, block->length - static_cast<size_t>(at - start));
    std::memcpy(buffer + done, block->bytes.get() + (at - start), length);
    done += length;
  }
  return done;
}

size_t ArchiveFile::read(void* buffer, size_t size) {
  const size_t done = copyOut(m_position, static_cast<unsigned char*>(buffer), size);
  m_position += done;
  return done;
}

bool ArchiveFile::readAt(uint64_t offset, void* buffer, size_t size) {
  return copyOut(offset, static_cast<unsigned char*>(buffer), size) == size;
}

bool ArchiveFile::seek(int64_t offset, int origin) {
  int64_t base = 0;
  // Any other origin counts from the start. With 1,000 bytes, -22 from SEEK_END gives 978. A
  // target past the end is accepted, and reads there return nothing.
  if (origin == SEEK_CUR) base = static_cast<int64_t>(m_position);
  if (origin == SEEK_END) base = static_cast<int64_t>(m_size);
  const int64_t target = base + offset;
  if (target < 0) return false;
  m_position = static_cast<uint64_t>(target);
  return true;
}

}  // namespace archive
