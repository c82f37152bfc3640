#pragma once

#include <string>

#include "platform/strings/StringUtils.h"

namespace TamselUtils {

/// Disk images, translocated apps, drives and the versions inside dynamic libraries: the operations of FileUtils
/// that run the disk tools. Stateless; the tools run as children that the calling thread waits for.
class DiskImageUtils {
public:
  using PackageVersion = StringUtils::PackageVersion;

  /// Attaches the image at `mountPoint`, or finds where it is attached already (then `mountedHere` is false).
  static bool MountDmgAtPath(const std::string& dmgPath, const std::string& mountPoint, std::string& mountedPath,
                             bool unused, bool& mountedHere, void* logger = nullptr);
  static bool UnmountDmgAtPath(const std::string& mountPath, void* logger = nullptr);
  /// The image attached at a mount point or device.
  static bool GetDmgPathFromMountPath(const std::string& mountPath, std::string& dmgPath);
  /// The image from which the host application runs.
  static bool GetSelfDmgPath(const std::string& sourcePath, std::string& dmgPath, std::string& mountPath);
  static bool GetMountPathForTranslocatedApp(const std::string& path, std::string& untranslocatedPath);
  /// The XML block that the image's trailer points to.
  static bool GetEmbeddedDataFromDMG(const std::string& dmgPath, std::string& data);
  static bool IsDriveSSD(std::string& path, bool& isSSD);
  /// The CFBundleVersion of a 32-bit Mach-O library's embedded information list, or of a universal one's first
  /// slice.
  static bool GetDynamicLibraryVersion(const std::string& path, PackageVersion& version, void* logger = nullptr);
  static bool GetUniversalDynamicLibraryVersion(const std::string& path, PackageVersion& version,
                                                void* logger = nullptr);
};

}  // namespace TamselUtils
