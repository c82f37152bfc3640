#include "os/BundleInfo.h"

#include <plist/plist.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>

#include "os/FileContents.h"
#include "os/Owned.h"

namespace os {

std::optional<std::map<std::string, std::string>> readPropertyList(const std::string& path) {
  const auto bytes = readFile(path);
  if (!bytes || bytes->empty() || bytes->size() > UINT32_MAX) return std::nullopt;
  plist_t parsed = nullptr;
  plist_from_memory(bytes->data(), static_cast<uint32_t>(bytes->size()), &parsed);
  const Owned<void, plist_free> top(parsed);
  if (!top || plist_get_node_type(top.get()) != PLIST_DICT) return std::nullopt;

  std::map<std::string, std::string> values;
  plist_dict_iter iterator = nullptr;
  plist_dict_new_iter(top.get(), &iterator);
  const std::unique_ptr<void, decltype(&std::free)> ownIterator(iterator, &std::free);
  for (;;) {
    char* key = nullptr;
    plist_t value = nullptr;
    plist_dict_next_item(top.get(), iterator, &key, &value);
    const std::unique_ptr<char, decltype(&std::free)> ownKey(key, &std::free);
    if (!key) break;
    if (plist_get_node_type(value) != PLIST_STRING) continue;
    char* text = nullptr;
    plist_get_string_val(value, &text);
    const std::unique_ptr<char, decltype(&std::free)> ownText(text, &std::free);
    if (text) values.emplace(key, text);
  }
  return values;
}

std::optional<std::string> bundleExecutable(const std::string& bundlePath) {
  std::error_code error;
  if (bundlePath.empty() || !std::filesystem::is_directory(bundlePath, error)) return std::nullopt;
  const std::string contents = bundlePath + (bundlePath.ends_with('/') ? "" : "/") + "Contents";
  const auto info = readPropertyList(contents + "/Info.plist");
  if (!info || !info->contains("CFBundleExecutable")) return std::nullopt;
  return contents + "/MacOS/" + info->at("CFBundleExecutable");
}

}  // namespace os
