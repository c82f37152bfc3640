#pragma once

#include <mutex>
#include <utility>

/// A value that several threads share, under a leaf mutex of its own.
template <typename T>
class Guarded {
public:
  Guarded() = default;
  explicit Guarded(T value) : m_value(std::move(value)) {}

  /// A copy.
  T get() const {
    const std::lock_guard lock(m_mutex);
    return m_value;
  }

  void set(T value) { exchange(std::move(value)); }

  /// Returns the old value, which is therefore destroyed outside the lock.
  T exchange(T value) {
    const std::lock_guard lock(m_mutex);
    return std::exchange(m_value, std::move(value));
  }

  /// Runs `use` on the value under the lock. It must not send, wait or take another lock.
  template <typename Use>
  auto with(Use use) {
    const std::lock_guard lock(m_mutex);
    return use(m_value);
  }

  template <typename Use>
  auto with(Use use) const {
    const std::lock_guard lock(m_mutex);
    return use(m_value);
  }

private:
  mutable std::mutex m_mutex;
  T m_value{};
};
