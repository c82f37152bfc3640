#include "download/engine/RuskSegmentMemoryPool.h"

#include <mutex>
#include <new>

#include "download/engine/ruskLogger.h"

RuskSegmentMemoryPool::~RuskSegmentMemoryPool() {
  freeAllAvailableSegment();
}

bool RuskSegmentMemoryPool::growTo(std::uint64_t count) {
  try {
    m_slots.resize(count);
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  return true;
}

bool RuskSegmentMemoryPool::reserveSize(std::uint64_t count) {
  std::lock_guard lock(m_lock);
  m_slots.clear();
  m_slots.shrink_to_fit();
  if (!growTo(count)) {
    m_slots.clear();
    ruskLog()->error("", "failed to allocate memory of size (%llu) in the segment Pool",
                     static_cast<unsigned long long>(count));
    return false;
  }
  return true;
}

bool RuskSegmentMemoryPool::createNewPool(std::uint64_t count) {
  std::lock_guard lock(m_lock);
  if (count < m_slots.size()) return true;
  return growTo(count);
}

bool RuskSegmentMemoryPool::createInSlot(std::uint64_t index, DataSegment** out, const char* caller) {
  if (index >= m_slots.size()) {
    ruskLog()->error("", "%s : index (%llu) out of bound (%llu)", caller, static_cast<unsigned long long>(index),
                     static_cast<unsigned long long>(m_slots.size()));
    return false;
  }
  if (!out) {
    ruskLog()->error("", "%s: null param", caller);
    return false;
  }
  m_slots[index].reset(new (std::nothrow) DataSegment);
  *out = m_slots[index].get();
  return *out != nullptr;
}

bool RuskSegmentMemoryPool::createNextSegmentInPool(std::uint64_t index, DataSegment** out) {
  std::lock_guard lock(m_lock);
  if (index >= m_slots.size() && !growTo(m_slots.size() * 2)) return false;
  if (index >= m_slots.size()) {
    ruskLog()->error("", "too big index for a basic pool");
    return false;
  }
  if (!out) {
    ruskLog()->error("", "createNextSegmentInPool: null param");
    return false;
  }
  return createInSlot(index, out, "createNextSegmentInPool");
}

bool RuskSegmentMemoryPool::createAndGetSegmentFromPool(std::uint64_t index, DataSegment** out) {
  std::lock_guard lock(m_lock);
  return createInSlot(index, out, "createAndGetSegmentFromPool");
}

bool RuskSegmentMemoryPool::freeSegmentInPool(std::uint64_t index) {
  std::lock_guard lock(m_lock);
  if (index >= m_slots.size()) {
    ruskLog()->error("", "freeSegmentInPool : index (%llu) out of bound (%llu)", static_cast<unsigned long long>(index),
                     static_cast<unsigned long long>(m_slots.size()));
    return false;
  }
  m_slots[index].reset();
  return true;
}

void RuskSegmentMemoryPool::freeAllAvailableSegment() {
  std::lock_guard lock(m_lock);
  m_slots.clear();
  m_slots.shrink_to_fit();
}

std::uint64_t RuskSegmentMemoryPool::capacity() const {
  std::lock_guard lock(m_lock);
  return m_slots.size();
}
