#include "os/HiddenItems.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <sstream>
#include <vector>

#include "os/FileContents.h"

namespace fs = std::filesystem;

namespace os {
namespace {

std::string listFor(const fs::path& item) {
  return (item.parent_path() / ".hidden").string();
}

std::vector<std::string> readList(const std::string& list) {
  std::vector<std::string> names;
  std::istringstream lines(readFile(list).value_or(""));
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) names.push_back(line);
  }
  return names;
}

/// The item as its folder's list names it: its last component, without trailing separators.
fs::path itemOf(const std::string& path) {
  fs::path item(path);
  return item.has_filename() ? item : item.parent_path();
}

}  // namespace

bool setHidden(const std::string& path, bool hidden) {
  const fs::path item = itemOf(path);
  const std::string name = item.filename().string();
  if (name.empty() || name == "." || name == ".." || name.find('\n') != std::string::npos) {
    errno = EINVAL;
    return false;
  }
  const std::string list = listFor(item);
  std::vector<std::string> names = readList(list);
  const bool listed = std::ranges::count(names, name) > 0;
  if (listed == hidden) return true;
  if (hidden) {
    names.push_back(name);
  } else {
    std::erase(names, name);
  }
  std::string text;
  for (const std::string& entry : names) text += entry + '\n';
  return writeFileAtomically(list, text);
}

bool isHidden(const std::string& path) {
  const fs::path item = itemOf(path);
  return std::ranges::count(readList(listFor(item)), item.filename().string()) > 0;
}

}  // namespace os
