#pragma once

#include <string>

#include "platform/threads/NativeLibrary.h"

struct SelfUpdateInfo;

/// Loads the second product-install-manager library and holds its self-update check for the self-update machine,
/// which runs one check at a time. Once a library is loaded it stays the one in use until the process ends.
class MarlHelper : public TamselUtils::NativeLibrary {
public:
  /// Non-zero when the check ran and filled `info`; `info` belongs to the caller.
  using SelfUpdateCheckFn = int (*)(const char* applicationXml, SelfUpdateInfo* info);

  static MarlHelper* getInstance();

  /// True when the library is loaded and its self-update check is resolved. Call the check only then.
  bool loadMethods(std::string& libraryPath);

  SelfUpdateCheckFn m_marlSelfUpdateCheckFn = nullptr;

private:
  MarlHelper() = default;
};
