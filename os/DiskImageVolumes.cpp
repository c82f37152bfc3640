#include "os/DiskImageVolumes.h"

#include <algorithm>
#include <filesystem>

#include "os/FileContents.h"
#include "os/Root.h"

namespace fs = std::filesystem;

namespace os {
namespace {

constexpr std::string_view kMovedFolder = "/d/";

/// The translocation id folder that holds `path`, when it lies in one.
std::optional<std::string> translocationEntry(const std::string& path) {
  const std::string base = translocationFolder() + "/";
  if (!path.starts_with(base)) return std::nullopt;
  const auto idEnd = path.find('/', base.size());
  if (idEnd == std::string::npos || idEnd == base.size()) return std::nullopt;
  if (path.compare(idEnd, kMovedFolder.size(), kMovedFolder) != 0 || path.size() == idEnd + kMovedFolder.size()) {
    return std::nullopt;
  }
  return path.substr(0, idEnd);
}

}  // namespace

std::vector<Volume> mountedVolumes() {
  std::vector<Volume> volumes;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(underRoot("/Volumes"), error)) {
    if (entry.is_directory(error)) volumes.push_back({entry.path().string(), true});
  }
  std::ranges::sort(volumes, {}, &Volume::path);
  return volumes;
}

std::string translocationFolder() {
  return underRoot("/private/var/folders/AppTranslocation");
}

bool isTranslocated(const std::string& path) {
  const auto entry = translocationEntry(path);
  return entry && fs::exists(*entry + "/original");
}

std::optional<std::string> originalURLOfTranslocated(const std::string& path) {
  const auto entry = translocationEntry(path);
  if (!entry) return std::nullopt;
  auto original = readFile(*entry + "/original");
  if (!original || original->empty()) return std::nullopt;
  while (original->ends_with('\n') || (original->size() > 1 && original->ends_with('/'))) original->pop_back();
  const std::string moved = path.substr(entry->size() + kMovedFolder.size());
  return "file://" + *original + "/" + moved;
}

}  // namespace os
