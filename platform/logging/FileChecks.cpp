/*
 * Finds symbolic links at a path or in the folders above it, and removes one at the path itself
 * before a file is written there. The checks use lstat, which looks at the link and not at its
 * target; where it fails, as for a missing file, the path counts as ordinary.
 */
#include "platform/logging/FileChecks.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "os/Root.h"

namespace tamsel::files {

namespace {

bool isLink(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

}  // namespace

int checkFileType(const std::string& path, bool checkParents) {
  if (isLink(path)) return kPathIsLink;
  if (!checkParents) return kOrdinary;
  std::string current = path;
  while (true) {
    while (current.size() > 1 && current.back() == '/') current.pop_back();
    const size_t slash = current.rfind('/');
    if (slash == std::string::npos) return kOrdinary;
    std::string parent = slash == 0 ? "/" : current.substr(0, slash);
    // The climb ends at "/var" without testing it, so a link there does not count. "/a/b/c.txt"
    // has "/a/b", "/a" and "/" tested in turn.
    if (parent == current || parent == "/var") return kOrdinary;
    if (isLink(parent)) return kParentIsLink;
    if (parent == "/") return kOrdinary;
    current = std::move(parent);
  }
}

bool deleteFileAtPath(const std::string& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return errno == ENOENT;
  return std::remove(path.c_str()) == 0;
}

bool clearLinkAt(const std::string& path) {
  switch (checkFileType(path, true)) {
    case kParentIsLink: return false;
    case kPathIsLink: return deleteFileAtPath(path);
    default: return true;
  }
}

std::string homeFolder() {
  return os::homeFolder();
}

}  // namespace tamsel::files
