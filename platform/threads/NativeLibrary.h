#pragma once

#include <string>

namespace TamselUtils {

/// Owns one dynamic library. Used by one thread at a time.
class NativeLibrary {
public:
  NativeLibrary() = default;
  ~NativeLibrary() { unloadLibrary(); }
  NativeLibrary(const NativeLibrary&) = delete;
  NativeLibrary& operator=(const NativeLibrary&) = delete;

  /// True at once when a library is loaded already, whichever it is.
  bool loadLibraryWithPath(const std::string& path);
  bool isLoaded() const { return m_handle != nullptr; }
  bool unloadLibrary();

  /// Null when nothing is loaded or the symbol is missing.
  void* getMethodHandle(const std::string& symbol) const;
  /// Loads the library first.
  void* getMethodHandle(const std::string& path, const std::string& symbol);

  /// `getMethodHandle` as a typed pointer: `library.function<int(const char*)>("name")`.
  template <typename Signature>
  Signature* function(const std::string& symbol) const {
    return reinterpret_cast<Signature*>(getMethodHandle(symbol));
  }

private:
  void* m_handle = nullptr;
};

}  // namespace TamselUtils
