#include "platform/files/OSUtils.h"

#include <sys/utsname.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <tuple>

#include "os/ChildProcess.h"
#include "os/Settings.h"
#include "platform/files/PathText.h"

namespace TamselUtils {
namespace {

constexpr int kMaximumVersionParts = 3;

}  // namespace

bool OSUtils::GetCurrentOSVersion(OSVersion& version) {
  return GetOSVersionFromOSVersionString(os::settings()->osVersion, version);
}

bool OSUtils::GetOSVersionFromOSVersionString(const std::string& text, OSVersion& version) {
  std::int64_t* parts[] = {&version.major, &version.minor, &version.patch};
  size_t start = 0;
  for (int i = 0; i < kMaximumVersionParts; ++i) {
    if (start > text.size()) {
      *parts[i] = 0;
      continue;
    }
    const size_t dot = text.find('.', start);
    *parts[i] = std::atol(text.substr(start, dot - start).c_str());
    start = dot == std::string::npos ? text.size() + 1 : dot + 1;
  }
  return true;
}

bool OSUtils::GetOSVersionStringFromOSVersion(const OSVersion& version, std::string& text) {
  text = std::to_string(version.major) + "." + std::to_string(version.minor) + "." + std::to_string(version.patch);
  return true;
}

bool OSUtils::GetCurrentOSVersionString(std::string& text, bool withBitness) {
  OSVersion version;
  if (!GetCurrentOSVersion(version)) return false;
  GetOSVersionStringFromOSVersion(version, text);
  if (OSBitness bitness{}; withBitness && GetCurrentOSBitness(bitness)) text += ":" + std::to_string(bitness);
  return true;
}

bool OSUtils::GetCurrentOSName(const OSVersion& version, std::string& name) {
  std::string number;
  GetOSVersionStringFromOSVersion(version, number);
  name = "Mac OS " + number;
  return true;
}

int OSUtils::CompareOSVersion(const OSVersion& a, const OSVersion& b) {
  const auto order = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch);
  return std::is_lt(order) ? -1 : std::is_gt(order) ? 1 : 0;
}

bool OSUtils::IsOSVersionInRange(const OSVersion& version, const OSVersion& lowest, const OSVersion& highest) {
  return CompareOSVersion(lowest, version) <= 0 && CompareOSVersion(version, highest) <= 0;
}

bool OSUtils::GetCurrentOSBitness(OSBitness& bitness) {
  utsname system{};
  if (::uname(&system) != 0) return false;
  bitness = std::string_view(system.machine) == "i386" ? kOSBitness32 : kOSBitness64;
  return true;
}

bool OSUtils::GetOSKernelVersion(std::string& version) {
  utsname system{};
  if (::uname(&system) != 0) return false;
  version = system.release;
  return true;
}

bool OSUtils::GetCurrentOSArchitecture(OSArchitecture& architecture) {
  architecture = os::settings()->processTranslated ? kOSArchitectureTranslated : kOSArchitectureNative;
  return true;
}

bool OSUtils::GetTimeZoneOffset(std::int64_t& milliseconds) {
  const std::time_t now = std::time(nullptr);
  std::tm calendar{};
  ::gmtime_r(&now, &calendar);
  calendar.tm_isdst = 0;  // read back as standard time, so daylight saving stays out
  milliseconds = static_cast<std::int64_t>(now - std::mktime(&calendar)) * 1000;
  return true;
}

bool OSUtils::OpenFileInFinder(const std::string& path) {
  // File managers here take a folder, so the window opens on the one that holds the item.
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::absolute(path, error).parent_path();
  std::ignore = os::ChildProcess::start({os::settings()->opener, {files::fileURL(folder.string())}});
  return true;
}

}  // namespace TamselUtils
