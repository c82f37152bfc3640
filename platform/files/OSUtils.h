#pragma once

#include <cstdint>
#include <string>

namespace TamselUtils {

/// Facts about the running system. The version and whether the process runs translated come from the settings
/// (os/Settings.h); the rest from the kernel. Stateless; any thread may call it.
class OSUtils {
public:
  struct OSVersion {
    std::int64_t major = 0;
    std::int64_t minor = 0;
    std::int64_t patch = 0;
  };
  /// The number is the value.
  enum OSBitness : int { kOSBitness32 = 32, kOSBitness64 = 64 };
  enum OSArchitecture : int { kOSArchitectureNative = 1, kOSArchitectureTranslated = 2 };

  static bool GetCurrentOSVersion(OSVersion& version);
  /// Up to three parts split at "."; each as atol(3) reads it, a missing one 0. Always true.
  static bool GetOSVersionFromOSVersionString(const std::string& text, OSVersion& version);
  /// "10.15.7". Always true.
  static bool GetOSVersionStringFromOSVersion(const OSVersion& version, std::string& text);
  /// The current version, with `withBitness` followed by ":64" or ":32".
  static bool GetCurrentOSVersionString(std::string& text, bool withBitness);
  /// "Mac OS 10.15.7". Always true.
  static bool GetCurrentOSName(const OSVersion& version, std::string& name);
  /// -1, 0 or 1, by major, then minor, then patch.
  static int CompareOSVersion(const OSVersion& a, const OSVersion& b);
  /// Both ends included.
  static bool IsOSVersionInRange(const OSVersion& version, const OSVersion& lowest, const OSVersion& highest);
  static bool GetCurrentOSBitness(OSBitness& bitness);
  /// The kernel's release.
  static bool GetOSKernelVersion(std::string& version);
  /// Always true.
  static bool GetCurrentOSArchitecture(OSArchitecture& architecture);
  /// Local standard time minus UTC, in milliseconds: positive east of Greenwich, without daylight saving.
  static bool GetTimeZoneOffset(std::int64_t& milliseconds);
  /// Opens a file-manager window on the folder that holds the item. True.
  static bool OpenFileInFinder(const std::string& path);
};

}  // namespace TamselUtils
