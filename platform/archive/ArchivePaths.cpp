/*
 * Splits archive names into components and decides from them, without changing the disk, where
 * entries and links lead. Link targets are resolved by walk(), which keeps the current folder as a
 * stack of components and asks the caller's lookup about each step. Only noLinkBetween() looks at
 * the file system.
 */
#include "platform/archive/ArchivePaths.h"

#include <sys/stat.h>

#include <vector>

namespace archive {

namespace {

// Shared by both walks of one check, so links that point at each other end at the 41st link
// followed.
constexpr int kMostLinksFollowed = 40;

std::vector<std::string> componentsOf(std::string_view path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    const size_t slash = std::min(path.find('/', start), path.size());
    // Empty components are dropped, so "/a//b/" gives "a" and "b", and an empty path gives none.
    if (slash > start) parts.emplace_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

std::string joined(const std::vector<std::string>& parts) {
  std::string path;
  for (const auto& part : parts) path += (path.empty() ? "" : "/") + part;
  return path;
}

/// Walks `target` from the folder `stack`, expanding links; false as soon as it would leave the root.
bool walk(std::vector<std::string>& stack, const std::string& target, const LinkLookup& lookup, int& budget) {
  if (!target.empty() && target.front() == '/') return false;
  for (const std::string& part : componentsOf(target)) {
    if (part == ".") continue;
    if (part == "..") {
      // Refused at once, even if later components would lead back in.
      if (stack.empty()) return false;
      stack.pop_back();
      continue;
    }
    stack.push_back(part);
    if (const auto linked = lookup(joined(stack))) {
      if (--budget < 0) return false;
      // A link's target is relative to the folder that holds it, so the link's own name goes
      // first. With "d/l" pointing to "../x", the stack goes from d, l to d, then to empty, then
      // to x.
      stack.pop_back();
      if (!walk(stack, *linked, lookup, budget)) return false;
    }
  }
  return true;
}

}  // namespace

std::string normalised(std::string_view path) {
  std::vector<std::string> parts;
  for (auto& part : componentsOf(path)) {
    // ".." is kept, not resolved. A leading '/' is lost, as joined() puts separators only between
    // components.
    if (part != ".") parts.push_back(std::move(part));
  }
  return joined(parts);
}

std::optional<std::string> appleDoubleTarget(std::string_view name) {
  constexpr std::string_view kPrefix = "__MACOSX/";
  constexpr size_t kLongest = 1023;
  if (!name.starts_with(kPrefix)) return std::nullopt;
  const std::string_view rest = name.substr(kPrefix.size(), kLongest);
  const size_t slash = rest.rfind('/');
  const std::string_view base = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
  // At least one character must follow "._", or the target would have no file name.
  if (base.size() < 3 || !base.starts_with("._")) return std::nullopt;
  std::string target = slash == std::string_view::npos ? "" : std::string(rest.substr(0, slash + 1));
  target += base.substr(2);
  return target.substr(0, kLongest);
}

bool hasParentComponent(std::string_view name) {
  for (const auto& part : componentsOf(name)) {
    // Compares whole components: "a/../b" counts, "a..b" does not.
    if (part == "..") return true;
  }
  return false;
}

bool noLinkBetween(const std::string& folder, const std::string& path) {
  std::string current = folder;
  if (!current.empty() && current.back() == '/') current.pop_back();
  const std::string rest = path.substr(std::min(path.size(), folder.size()));
  auto parts = componentsOf(rest);
  // The last component is `path` itself and is not checked: for "/out" and "/out/a/b/f", only
  // "/out/a" and "/out/a/b" are.
  if (!parts.empty()) parts.pop_back();
  for (const auto& part : parts) {
    current += "/" + part;
    struct stat status {};
    // lstat looks at the link and not at what it points to. A folder that does not exist yet
    // counts as no link.
    if (::lstat(current.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) return false;
  }
  return true;
}

bool linkStaysInside(const std::string& linkRelative, const std::string& target, const LinkLookup& lookup) {
  std::vector<std::string> stack = componentsOf(linkRelative);
  if (stack.empty()) return false;
  stack.pop_back();
  // The folders that hold the link may be links themselves.
  std::vector<std::string> resolved;
  int budget = kMostLinksFollowed;
  // Finds the real folder of the link first, because ".." in the target starts there. For a link
  // "d/l" to "../../x", a plain folder d makes the result false; if d links to "e/f", the walk
  // ends at "x", inside.
  if (!walk(resolved, joined(stack), lookup, budget)) return false;
  return walk(resolved, target, lookup, budget);
}

}  // namespace archive
