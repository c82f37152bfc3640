#pragma once

#include <utility>

namespace os {

/// A static object that is never destroyed, for what other statics' destructors or a host's threads may still use
/// while the process exits.
template <typename T>
class Immortal {
public:
  template <typename... Arguments>
  explicit Immortal(Arguments&&... arguments) : m_value(std::forward<Arguments>(arguments)...) {}
  ~Immortal() {}  // NOLINT(modernize-use-equals-default): a defaulted one would be deleted

  T& operator*() { return m_value; }
  T* operator->() { return &m_value; }

private:
  union {
    T m_value;
  };
};

}  // namespace os
