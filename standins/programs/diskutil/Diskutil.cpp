// The machine's disk tool, for the one question the library asks.
//
//   diskutil info PATH    the device that holds PATH, and whether it is a solid-state drive

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "os/FileContents.h"

namespace fs = std::filesystem;

namespace {

/// "Yes" for a device that does not rotate, "No" for one that does, and no answer without a block device.
std::string solidState(const std::string& block) {
  for (const char* queue : {"/queue/rotational", "/../queue/rotational"}) {
    if (const auto rotational = os::readFile(block + queue)) return rotational->starts_with('0') ? "Yes" : "No";
  }
  return "Info not available";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || std::string(argv[1]) != "info") {
    std::fprintf(stderr, "Usage:  diskutil info MountPoint|DiskIdentifier|DeviceNode\n");
    return 1;
  }
  const std::string path = argv[2];
  struct stat item {};
  if (::stat(path.c_str(), &item) != 0) {
    std::fprintf(stderr, "Could not find disk: %s\n", path.c_str());
    return 1;
  }
  const std::string block =
      "/sys/dev/block/" + std::to_string(major(item.st_dev)) + ":" + std::to_string(minor(item.st_dev));
  std::error_code error;
  const std::string device = fs::canonical(block, error).filename();
  std::printf("   Device Identifier:         %s\n", device.empty() ? "none" : device.c_str());
  std::printf("   Device Node:               /dev/%s\n", device.empty() ? "none" : device.c_str());
  std::printf("   Solid State:               %s\n", solidState(block).c_str());
  return 0;
}
