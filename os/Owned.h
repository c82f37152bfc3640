#pragma once

#include <memory>

namespace os {

template <auto release>
struct ReleaseWith {
  template <typename T>
  void operator()(T* handle) const {
    // A destructor has no one to tell of a failed release; code that must know closes the handle itself first.
    static_cast<void>(release(handle));
  }
};

/// Owns the handle of a C library: `Owned<FILE, fclose>`.
template <typename T, auto release>
using Owned = std::unique_ptr<T, ReleaseWith<release>>;

}  // namespace os
