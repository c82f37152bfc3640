#pragma once

#include <optional>
#include <string>

namespace os {

/// A mounted file system, from /proc/self/mountinfo.
struct Mount {
  std::string mountPoint;
  std::string source;  // what was mounted: a device, a remote share, or a name such as "tmpfs"
  std::string type;    // "ext4", "nfs4", "fuse.sshfs"
};

/// The mount that holds an existing path: the longest mount point above its resolved form.
std::optional<Mount> mountHolding(const std::string& path);

/// The volume's label, else the name of its mount point, else the name of its device.
std::string volumeName(const Mount& mount);

/// Whether names on the volume differ by case: false for the FAT, exFAT, NTFS and HFS families.
std::optional<bool> isCaseSensitive(const std::string& path);

/// Whether the file system is reached over a network: by its type, or by a source such as "host:/x" or "//host/x".
bool isNetworkMount(const Mount& mount);

}  // namespace os
