#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Path rules that keep an extraction inside its output folder.
namespace archive {

/// Whether a name, with '/' as its separator, has a ".." component.
bool hasParentComponent(std::string_view name);

/// The path without empty and "." components: "a//./b/" is "a/b".
std::string normalised(std::string_view path);

/// The file that an AppleDouble entry describes, relative to the output folder: "d/f" for "__MACOSX/d/._f", up to
/// 1,023 characters. Nothing for a name that is no AppleDouble file.
std::optional<std::string> appleDoubleTarget(std::string_view name);

/// Whether no folder between `folder` (exclusive) and `path` (exclusive) is a symbolic link. `path` lies below
/// `folder`.
bool noLinkBetween(const std::string& folder, const std::string& path);

/// Looks up a link below the output folder by its path relative to it: its target, or nothing for no link.
using LinkLookup = std::function<std::optional<std::string>(const std::string& relative)>;

/// Whether a link at `linkRelative` (relative to the output folder) with `target` resolves inside the folder,
/// following the links that `lookup` knows on the way.
bool linkStaysInside(const std::string& linkRelative, const std::string& target, const LinkLookup& lookup);

}  // namespace archive
