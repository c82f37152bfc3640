#pragma once

#include <optional>
#include <string>
#include <vector>

// Mounted volumes and translocated apps. A volume is a folder directly under the root's /Volumes, where the disk
// tool attaches images; all of them are removable. An app that the system moved out of quarantine lies below
// private/var/folders/AppTranslocation/ID/d/ under the root, and ID's file "original" names the folder it came
// from.
namespace os {

struct Volume {
  std::string path;
  bool removable = true;
};

/// Every volume, in name order.
std::vector<Volume> mountedVolumes();

/// The translocation folder under the root.
std::string translocationFolder();
/// Whether `path` lies in a translocated app's folder.
bool isTranslocated(const std::string& path);
/// The URL (file://) of the path from which a translocated path was moved.
std::optional<std::string> originalURLOfTranslocated(const std::string& path);

}  // namespace os
