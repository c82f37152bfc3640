#pragma once

#include <string>

// Link checks of the file road and the archive reader.
// PENDING: the shared file-system helpers are not in the tree yet; these follow their rules and fold into them.
namespace tamsel::files {

inline constexpr int kOrdinary = 0;
inline constexpr int kPathIsLink = 1;
inline constexpr int kParentIsLink = 2;

/// Whether `path` itself (1) or, with `checkParents`, a folder above it (2) is a symbolic link; else 0.
int checkFileType(const std::string& path, bool checkParents);
/// True when nothing is at `path` any more; a link is removed, not followed.
bool deleteFileAtPath(const std::string& path);
/// Makes `path` safe to create or truncate: false below a linked folder; a link at `path` itself is removed.
bool clearLinkAt(const std::string& path);
/// The effective user's home.
std::string homeFolder();

}  // namespace tamsel::files
