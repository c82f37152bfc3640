#include "platform/system/DiskImageTool.h"

#include <cstdlib>
#include <filesystem>

#include "os/Root.h"
#include "platform/files/PathText.h"

namespace TamselUtils::diskimages {

std::optional<os::CapturedRun> runTool(const char* tool, std::vector<std::string> arguments) {
  return os::runAndCapture({os::underRoot(std::string("/usr/bin/") + tool), std::move(arguments)});
}

Plist parsePlist(const std::string& text) {
  plist_t root = nullptr;
  if (!text.empty()) plist_from_memory(text.data(), static_cast<uint32_t>(text.size()), &root);
  return Plist(root);
}

std::optional<std::string> stringAt(plist_t dictionary, const char* key) {
  plist_t value =
      dictionary && plist_get_node_type(dictionary) == PLIST_DICT ? plist_dict_get_item(dictionary, key) : nullptr;
  if (!value || plist_get_node_type(value) != PLIST_STRING) return std::nullopt;
  char* text = nullptr;
  plist_get_string_val(value, &text);
  std::string copy = text ? text : "";
  std::free(text);
  return copy;
}

plist_t arrayAt(plist_t dictionary, const char* key) {
  plist_t value =
      dictionary && plist_get_node_type(dictionary) == PLIST_DICT ? plist_dict_get_item(dictionary, key) : nullptr;
  return value && plist_get_node_type(value) == PLIST_ARRAY ? value : nullptr;
}

std::string firstMountPoint(plist_t entities) {
  for (uint32_t i = 0; entities && i < plist_array_get_size(entities); ++i) {
    if (auto mount = stringAt(plist_array_get_item(entities, i), "mount-point")) return *mount;
  }
  return "";
}

std::optional<std::string> mountPointOfAttachedImage(const std::string& dmgPath) {
  const auto run = runTool("hdiutil", {"info", "-plist"});
  if (!run || run->exitStatus != 0) return std::nullopt;
  const Plist root = parsePlist(run->output);
  plist_t images = arrayAt(root.get(), "images");
  const std::string wanted = files::standardizedPath(dmgPath);
  for (uint32_t i = 0; images && i < plist_array_get_size(images); ++i) {
    plist_t image = plist_array_get_item(images, i);
    const auto path = stringAt(image, "image-path");
    if (path && files::standardizedPath(*path) == wanted) return firstMountPoint(arrayAt(image, "system-entities"));
  }
  return "";
}

}  // namespace TamselUtils::diskimages
