#pragma once

#include <optional>
#include <string>

// The few path, file and text operations that the process, signature, cache and analytics helpers need. Nothing
// here logs.
namespace TamselUtils::files {

/// `base` + "/" + `component`, with exactly one "/" between them. Empty either: nothing.
std::optional<std::string> appendPath(std::string base, const std::string& component);
bool pathExists(const std::string& path);
bool isFolder(const std::string& path);
/// The whole file; nothing when it cannot be read or is not UTF-8.
std::optional<std::string> loadText(const std::string& path);
/// Replaces the file as a whole, never writing through a link at the path.
bool writeText(const std::string& path, const std::string& content);
/// True when nothing is at the path afterwards (a dangling link counts as nothing).
bool deleteFile(const std::string& path);
/// The folder and the missing ones above it; an existing folder counts.
bool createFolders(const std::string& path);
/// The console user's product folder: Application Support/Norvu/Tamsel in the home under the root. Created with
/// mode 0755 when missing.
std::string userProductFolder();
/// A random version-4 UUID, upper case, without braces.
std::string guidString();
std::string toLower(std::string text);
/// Replaces every `search` in `text`, never searching a replacement again.
std::string replaceAll(std::string text, const std::string& search, const std::string& replacement);

}  // namespace TamselUtils::files
