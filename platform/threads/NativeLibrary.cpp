#include "platform/threads/NativeLibrary.h"

#include <dlfcn.h>

#include "platform/logging/Log.h"

namespace TamselUtils {
namespace {

constexpr Log kLog = Log::utility("NativeLibrary");

}  // namespace

bool NativeLibrary::loadLibraryWithPath(const std::string& path) {
  if (isLoaded()) return true;
  // The loader takes an empty path for the host program itself.
  if (!path.empty()) m_handle = dlopen(path.c_str(), RTLD_NOW);
  if (!isLoaded()) {
    kLog.warn("Unable to load library at path: %s. Error: %s", path.c_str(),
              path.empty() ? "no path" : dlerror());  // NOLINT(concurrency-mt-unsafe): the error is kept per thread
  }
  return isLoaded();
}

bool NativeLibrary::unloadLibrary() {
  if (!isLoaded() || dlclose(m_handle) != 0) return false;
  m_handle = nullptr;
  return true;
}

void* NativeLibrary::getMethodHandle(const std::string& symbol) const {
  return isLoaded() ? dlsym(m_handle, symbol.c_str()) : nullptr;
}

void* NativeLibrary::getMethodHandle(const std::string& path, const std::string& symbol) {
  loadLibraryWithPath(path);
  return getMethodHandle(symbol);
}

}  // namespace TamselUtils
