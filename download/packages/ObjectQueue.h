#pragma once

#include <deque>
#include <mutex>

namespace norvu::PackageDownloadManager {

/// A FIFO queue that any thread may push to and pop from; each call holds the queue's lock only for itself.
template <typename T>
class ObjectQueue {
public:
  void push(T item) {
    const std::lock_guard lock(m_mutex);
    m_items.push_back(std::move(item));
  }
  /// False when the queue is empty.
  bool pop(T& item) {
    const std::lock_guard lock(m_mutex);
    if (m_items.empty()) return false;
    item = std::move(m_items.front());
    m_items.pop_front();
    return true;
  }
  std::size_t size() const {
    const std::lock_guard lock(m_mutex);
    return m_items.size();
  }

private:
  mutable std::mutex m_mutex;  // guards m_items
  std::deque<T> m_items;
};

}  // namespace norvu::PackageDownloadManager
