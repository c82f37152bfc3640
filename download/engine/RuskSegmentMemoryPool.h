#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "download/engine/DataSegment.h"
#include "download/engine/RuskLock.h"

/// The table of one download's segments, indexed by segment number. Jobs create segments from worker threads while
/// the serializer frees them; every operation runs under the pool's lock.
class RuskSegmentMemoryPool {
public:
  RuskSegmentMemoryPool() = default;
  ~RuskSegmentMemoryPool();
  RuskSegmentMemoryPool(const RuskSegmentMemoryPool&) = delete;
  RuskSegmentMemoryPool& operator=(const RuskSegmentMemoryPool&) = delete;

  /// Frees everything, then makes `count` empty slots.
  bool reserveSize(std::uint64_t count);
  /// Grows to `count` slots, keeping the ones there.
  bool createNewPool(std::uint64_t count);
  /// Doubles the table once when `index` lies beyond it.
  bool createNextSegmentInPool(std::uint64_t index, DataSegment** out);
  /// A fresh segment in the slot, replacing the one there.
  bool createAndGetSegmentFromPool(std::uint64_t index, DataSegment** out);
  bool freeSegmentInPool(std::uint64_t index);
  void freeAllAvailableSegment();
  bool getSegmentFromPool(std::uint64_t) const { return true; }
  std::uint64_t capacity() const;

private:
  bool growTo(std::uint64_t count);  // with m_lock held
  bool createInSlot(std::uint64_t index, DataSegment** out, const char* caller);

  std::vector<std::unique_ptr<DataSegment>> m_slots;  // guarded by m_lock
  mutable OwnedRuskLock m_lock;
};
