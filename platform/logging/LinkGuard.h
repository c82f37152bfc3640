#pragma once

#include <string>

#include "platform/files/FileUtils.h"

namespace tamsel {

/// Makes `path` safe to create or truncate: false below a linked folder; a link at `path` itself is removed, never
/// followed.
inline bool clearLinkAt(const std::string& path) {
  using TamselUtils::FileUtils;
  switch (FileUtils::CheckFileType(path, true)) {
    case FileUtils::kParentIsLink: return false;
    case FileUtils::kPathIsLink: return FileUtils::DeleteFileAtPath(path);
    default: return true;
  }
}

}  // namespace tamsel
