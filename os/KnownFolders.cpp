#include "os/KnownFolders.h"

#include <filesystem>
#include <system_error>

#include "os/Root.h"
#include "os/Settings.h"

namespace fs = std::filesystem;

namespace os {
namespace {

/// Below the root for the machine, below the home for the user; null where the domain has no such folder.
struct Place {
  FolderKind kind;
  const char* local;
  const char* user;
};

constexpr Place kPlaces[] = {
    {FolderKind::Applications, "/Applications", "/Applications"},
    {FolderKind::Library, "/Library", "/Library"},
    {FolderKind::Users, "/Users", nullptr},
    {FolderKind::Documents, nullptr, "/Documents"},
    {FolderKind::Desktop, nullptr, "/Desktop"},
    {FolderKind::ApplicationSupport, "/Library/Application Support", "/Library/Application Support"},
    {FolderKind::Downloads, nullptr, "/Downloads"},
};

}  // namespace

std::optional<std::string> knownFolder(FolderKind kind, FolderDomain domain) {
  for (const Place& place : kPlaces) {
    if (place.kind != kind) continue;
    const char* relative = domain == FolderDomain::Local ? place.local : place.user;
    if (!relative) return std::nullopt;
    std::string folder = (domain == FolderDomain::Local ? root() : homeFolder()) + relative;
    std::error_code error;
    fs::create_directories(folder, error);
    if (error || !fs::is_directory(folder, error)) return std::nullopt;
    return folder;
  }
  return std::nullopt;
}

std::string executablePath() {
  std::error_code error;
  return fs::read_symlink("/proc/self/exe", error).string();
}

std::string mainBundlePath() {
  if (std::string named = settings()->mainBundle; !named.empty()) return named;
  const fs::path folder = fs::path(executablePath()).parent_path();
  const fs::path contents = folder.parent_path();
  if (folder.filename() == "MacOS" && contents.filename() == "Contents" &&
      contents.parent_path().extension() == ".app") {
    return contents.parent_path().string();
  }
  return folder.string();
}

}  // namespace os
