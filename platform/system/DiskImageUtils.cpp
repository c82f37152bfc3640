#include "platform/system/DiskImageUtils.h"

#include <fcntl.h>
#include <plist/plist.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "os/ChildProcess.h"
#include "os/Descriptor.h"
#include "os/DiskImageVolumes.h"
#include "os/FileContents.h"
#include "os/Owned.h"
#include "os/ProcessTable.h"
#include "os/Root.h"
#include "platform/files/FileUtils.h"
#include "platform/logging/Log.h"
#include "platform/strings/StringUtils.h"
#include "platform/system/DiskImageTool.h"

namespace fs = std::filesystem;

namespace TamselUtils {
namespace {

constexpr Log kLog = Log::utility("FileUtils");

constexpr std::uint32_t kFatMagic = 0xCAFEBABE;
constexpr std::uint32_t kFatCigam = 0xBEBAFECA;
constexpr std::uint32_t kMagic32 = 0xFEEDFACE;
constexpr std::uint32_t kMagic64 = 0xFEEDFACF;
constexpr std::uint32_t kSegment32 = 0x1;
constexpr std::uint32_t kSegment64 = 0x19;
constexpr size_t kHeader32 = 28;
constexpr size_t kHeader64 = 32;
constexpr size_t kFatHeader = 8;
constexpr size_t kFatArchitecture = 20;

constexpr size_t kTrailerSize = 512;
constexpr size_t kXmlOffsetField = 216;
constexpr size_t kXmlLengthField = 224;

Log logTo(void* logger) {
  return kLog.to(static_cast<tamsel::AbstractLogger*>(logger));
}

using diskimages::arrayAt;
using diskimages::parsePlist;
using diskimages::Plist;
using diskimages::runTool;
using diskimages::stringAt;

/// Whether two regular files hold the same bytes, compared a block at a time. One that cannot be read is the same as
/// no other.
bool sameBytes(const std::string& a, const std::string& b) {
  struct stat left {};
  struct stat right {};
  const os::Descriptor first = os::openRegularFile(a, O_RDONLY, 0, &left);
  const os::Descriptor second = os::openRegularFile(b, O_RDONLY, 0, &right);
  if (!first || !second || left.st_size != right.st_size) return false;
  std::string ours(65536, '\0');
  std::string theirs(ours.size(), '\0');
  for (;;) {
    const ssize_t count = TEMP_FAILURE_RETRY(::read(first.get(), ours.data(), ours.size()));
    if (count < 0) return false;
    size_t matched = 0;
    while (matched < static_cast<size_t>(count)) {
      const ssize_t more =
          TEMP_FAILURE_RETRY(::read(second.get(), theirs.data() + matched, static_cast<size_t>(count) - matched));
      if (more <= 0) return false;
      matched += static_cast<size_t>(more);
    }
    if (count == 0) return TEMP_FAILURE_RETRY(::read(second.get(), theirs.data(), 1)) == 0;
    if (std::memcmp(ours.data(), theirs.data(), matched) != 0) return false;
  }
}

bool sameContents(const fs::path& a, const fs::path& b) {
  std::error_code error;
  const auto status = fs::symlink_status(a, error);
  if (error || fs::symlink_status(b, error).type() != status.type() || error) return false;
  if (fs::is_symlink(status)) return fs::read_symlink(a, error) == fs::read_symlink(b, error);
  if (fs::is_regular_file(status)) return sameBytes(a, b);
  if (!fs::is_directory(status)) return false;
  std::vector<std::string> left;
  std::vector<std::string> right;
  for (const auto& entry : fs::directory_iterator(a, error)) left.push_back(entry.path().filename());
  for (const auto& entry : fs::directory_iterator(b, error)) right.push_back(entry.path().filename());
  std::ranges::sort(left);
  std::ranges::sort(right);
  return left == right &&
         std::ranges::all_of(left, [&](const std::string& name) { return sameContents(a / name, b / name); });
}

/// A file mapped for reading.
class Mapping {
public:
  static std::optional<Mapping> open(const std::string& path, const Log& log) {
    os::Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file) {
      log.error("Error Failed open the dylib %s while getting its version", path.c_str());
      return std::nullopt;
    }
    struct stat item {};
    if (::fstat(file.get(), &item) != 0) {
      log.error("Error Failed to fstat file '%s' while getting its version", path.c_str());
      return std::nullopt;
    }
    const auto size = static_cast<size_t>(item.st_size);
    void* bytes = size ? ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file.get(), 0) : MAP_FAILED;
    if (bytes == MAP_FAILED) {
      log.error("Error Failed map the dylib %s while getting its version", path.c_str());
      return std::nullopt;
    }
    return Mapping(static_cast<const unsigned char*>(bytes), size);
  }

  Mapping(Mapping&& other) noexcept : m_bytes(std::exchange(other.m_bytes, nullptr)), m_size(other.m_size) {}
  Mapping& operator=(Mapping&&) = delete;
  ~Mapping() {
    if (m_bytes) ::munmap(const_cast<unsigned char*>(m_bytes), m_size);
  }

  size_t size() const { return m_size; }
  bool holds(size_t offset, size_t length) const { return offset <= m_size && length <= m_size - offset; }

  /// The 32-bit number at `offset`, in the file's order or, with `bigEndian`, from big-endian.
  std::optional<std::uint32_t> word(size_t offset, bool bigEndian = false) const {
    if (!holds(offset, 4)) return std::nullopt;
    std::uint32_t value = 0;
    std::memcpy(&value, m_bytes + offset, 4);
    return bigEndian ? __builtin_bswap32(value) : value;
  }
  std::optional<std::uint64_t> word64(size_t offset) const {
    if (!holds(offset, 8)) return std::nullopt;
    std::uint64_t value = 0;
    std::memcpy(&value, m_bytes + offset, 8);
    return value;
  }
  std::string text(size_t offset, size_t length) const {
    return holds(offset, length) ? std::string(reinterpret_cast<const char*>(m_bytes + offset), length) : "";
  }
  /// A name field of 16 bytes, up to its first zero.
  std::string name(size_t offset) const {
    std::string field = text(offset, 16);
    return field.substr(0, field.find('\0'));
  }

private:
  Mapping(const unsigned char* bytes, size_t size) : m_bytes(bytes), m_size(size) {}
  const unsigned char* m_bytes;
  size_t m_size;
};

/// The layout of one kind of Mach-O header.
struct MachO {
  size_t headerSize;
  std::uint32_t segmentCommand;
  size_t sectionSize;
  size_t sectionsOffset;  // from the command's start
  size_t sectionCountOffset;
  size_t sectionFileOffset;  // within a section record
  bool wideSizes;
};

constexpr MachO kThin32{kHeader32, kSegment32, 68, 56, 48, 40, false};
constexpr MachO kThin64{kHeader64, kSegment64, 80, 72, 64, 48, true};

/// The CFBundleVersion of the "__info_plist" section of the image at `base`; false when there is none or any
/// offset lies outside the file.
bool versionInImage(const Mapping& file, size_t base, const MachO& layout, DiskImageUtils::PackageVersion& version,
                    const Log& log) {
  const auto commands = file.word(base + 16);
  if (!commands) return false;
  size_t at = base + layout.headerSize;
  for (std::uint32_t i = 0; i < *commands; ++i) {
    const auto type = file.word(at);
    const auto size = file.word(at + 4);
    if (!type || !size || *size < 8 || !file.holds(at, *size)) return false;
    if (layout.wideSizes) log.info("Type of load command 0x%x", *type);
    if (*type == layout.segmentCommand) {
      const std::string segment = file.name(at + 8);
      const auto sections = file.word(at + layout.sectionCountOffset);
      if (!sections) return false;
      if (layout.wideSizes) log.info("Segment loaded: %s and it contains sections: %d", segment.c_str(), *sections);
      if (segment == "__TEXT") {
        for (std::uint32_t s = 0; s < *sections; ++s) {
          const size_t section = at + layout.sectionsOffset + s * layout.sectionSize;
          if (!file.holds(section, layout.sectionSize)) return false;
          if (file.name(section) != "__info_plist") continue;
          const std::optional<std::uint64_t> length =
              layout.wideSizes ? file.word64(section + 40) : std::optional<std::uint64_t>(file.word(section + 36));
          const auto offset = file.word(section + layout.sectionFileOffset);
          if (!length || !offset || !file.holds(base + *offset, *length)) return false;
          const Plist list = parsePlist(file.text(base + *offset, *length));
          const auto text = stringAt(list.get(), "CFBundleVersion");
          if (!text) return false;
          StringUtils::GetPackageVersionFromPackageVersionString(*text, version);
          return true;
        }
      }
    }
    at += *size;
  }
  return false;
}

bool reportVersion(bool found, const std::string& path, const Log& log) {
  if (found) {
    log.info("Version for the dylib %s successfully obtained", path.c_str());
  } else {
    log.error("Error Failed to get the dylib %s  version", path.c_str());
  }
  return found;
}

}  // namespace

bool DiskImageUtils::MountDmgAtPath(const std::string& dmgPath, const std::string& mountPoint, std::string& mountedPath,
                                    bool, bool& mountedHere, void* logger) {
  const Log log = logTo(logger);
  const auto attached = runTool("hdiutil", {"attach", dmgPath, "-noverify", "-noautoopen", "-nobrowse", "-noautofsck",
                                            "-readonly", "-quiet", "-mountpoint", mountPoint});
  if (attached && attached->exitStatus == 0) {
    mountedPath = mountPoint;
    mountedHere = true;
    return !mountedPath.empty();
  }
  log.error("NOTE Failed to mount the package dmg. checking if already mounted...");
  mountedPath.clear();

  const auto found = diskimages::mountPointOfAttachedImage(dmgPath);
  if (!found) {
    log.error("Error Failed to find the already mounted location ....");
    return false;
  }
  mountedPath = *found;
  if (!mountedPath.empty()) mountedHere = false;
  return !mountedPath.empty();
}

bool DiskImageUtils::UnmountDmgAtPath(const std::string& mountPath, void* logger) {
  const auto run = runTool("hdiutil", {"detach", mountPath, "-quiet"});
  if (run && run->exitStatus == 0) return true;
  logTo(logger).error("Error Failed to unmount");
  return false;
}

bool DiskImageUtils::GetDmgPathFromMountPath(const std::string& mountPath, std::string& dmgPath) {
  if (mountPath.empty()) return false;
  kLog.info("DMGMount path is %s ", mountPath.c_str());
  const auto run = runTool("hdiutil", {"info", "-plist"});
  if (!run) return false;
  const Plist root = parsePlist(run->output + run->errors);
  plist_t list = arrayAt(root.get(), "images");
  for (uint32_t i = 0; list && i < plist_array_get_size(list); ++i) {
    plist_t image = plist_array_get_item(list, i);
    plist_t entities = arrayAt(image, "system-entities");
    for (uint32_t e = 0; entities && e < plist_array_get_size(entities); ++e) {
      plist_t entity = plist_array_get_item(entities, e);
      if (stringAt(entity, "mount-point") == mountPath || stringAt(entity, "dev-entry") == mountPath) {
        if (const auto path = stringAt(image, "image-path")) {
          dmgPath = *path;
          return true;
        }
      }
    }
  }
  return false;
}

bool DiskImageUtils::GetSelfDmgPath(const std::string& sourcePath, std::string& dmgPath, std::string& mountPath) {
  std::string bundle;
  FileUtils::GetDirectoryPath(FileUtils::kHostApplication, bundle);
  kLog.info("getSelfDmgPath sourcePathValue: %s appPath: %s ", sourcePath.c_str(), bundle.c_str());
  std::string appPath = bundle;
  if (!sourcePath.empty()) {
    appPath = sourcePath;
    FileUtils::AppendPath(appPath, fs::path(bundle).filename());
  }
  // The library needs a system on which translocation exists, so the volume is found by the app's contents.
  const std::string appName = fs::path(appPath).filename();
  for (const os::Volume& volume : os::mountedVolumes()) {
    if (!volume.path.starts_with(os::underRoot("/Volumes/"))) continue;
    const std::string folder = volume.path.ends_with('/') ? volume.path : volume.path + "/";
    if (!sameContents(appPath, folder + appName)) continue;
    if (volume.removable) {
      mountPath = volume.path;
      if (GetDmgPathFromMountPath(mountPath, dmgPath)) return true;
    }
    break;
  }
  dmgPath.clear();
  return false;
}

bool DiskImageUtils::GetMountPathForTranslocatedApp(const std::string& path, std::string& untranslocatedPath) {
  if (!os::isTranslocated(path)) {
    kLog.info("Specified path %s is not translocated", path.c_str());
    return false;
  }
  kLog.info("Specified path %s is translocated", path.c_str());
  const auto original = os::originalURLOfTranslocated(path);
  if (!original) return false;
  untranslocatedPath = *original;
  kLog.info("Original path for translocated path is %s", untranslocatedPath.c_str());
  StringUtils::Replace(untranslocatedPath, "file://", "");
  return true;
}

bool DiskImageUtils::GetEmbeddedDataFromDMG(const std::string& dmgPath, std::string& data) {
  kLog.info("Mounted DMG path : %s", dmgPath.c_str());
  const auto file = os::openRegularFileToRead(dmgPath);
  if (!file) {
    kLog.error("Unable to read DMG file from path: %s", dmgPath.c_str());
    return false;
  }
  unsigned char trailer[kTrailerSize];
  if (::fseeko(file.get(), -static_cast<off_t>(kTrailerSize), SEEK_END) != 0 ||
      std::fread(trailer, 1, kTrailerSize, file.get()) != kTrailerSize) {
    return false;
  }
  const auto bigEndian = [&](size_t at) {
    std::uint64_t value = 0;
    for (size_t i = 0; i < 8; ++i) value = (value << 8) | trailer[at + i];
    return value;
  };
  const std::uint64_t offset = bigEndian(kXmlOffsetField);
  const std::uint64_t length = bigEndian(kXmlLengthField);
  const auto fileSize = static_cast<std::uint64_t>(::ftello(file.get()));
  if (offset > fileSize || length > fileSize - offset) return false;
  std::string block(length, '\0');
  if (::fseeko(file.get(), static_cast<off_t>(offset), SEEK_SET) != 0 ||
      std::fread(block.data(), 1, length, file.get()) != length) {
    return false;
  }
  data = block.substr(0, block.find('\0'));
  return true;
}

bool DiskImageUtils::IsDriveSSD(std::string& path, bool& isSSD) {
  const auto run = runTool("diskutil", {"info", path});
  if (!run) return false;
  constexpr std::string_view kLabel = "Solid State:";
  std::istringstream lines(run->output);
  std::string answer;
  for (std::string line; std::getline(lines, line);) {
    if (const auto at = line.find(kLabel); at != std::string::npos) {
      answer = line.substr(at + kLabel.size());
      answer.erase(0, answer.find_first_not_of(" \t"));
    }
  }
  isSSD = answer.find("Yes") != std::string::npos;
  return true;
}

bool DiskImageUtils::GetDynamicLibraryVersion(const std::string& path, PackageVersion& version, void* logger) {
  const Log log = logTo(logger);
  bool found = false;
  {
    const auto file = Mapping::open(path, log);
    if (!file) return false;
    const auto magic = file->word(0);
    // NOLINTNEXTLINE(misc-redundant-expression): two different constants, compared through std::optional
    if (magic == kFatMagic || magic == kFatCigam) {
      log.info("Dynamic library is universal so calling the GetUniversalDynamicLibraryVersion method");
    } else {
      found = magic == kMagic32 && versionInImage(*file, 0, kThin32, version, log);
      return reportVersion(found, path, log);
    }
  }
  return GetUniversalDynamicLibraryVersion(path, version, logger);
}

bool DiskImageUtils::GetUniversalDynamicLibraryVersion(const std::string& path, PackageVersion& version, void* logger) {
  const Log log = logTo(logger);
  const auto file = Mapping::open(path, log);
  if (!file) return false;
  // Only the first architecture is read, whatever the header's count says.
  const auto slice = file->holds(kFatHeader, kFatArchitecture) ? file->word(kFatHeader + 8, true) : std::nullopt;
  const auto magic = slice ? file->word(*slice) : std::nullopt;
  if (magic != kMagic64) {
    log.error("magic value of dylib not matched %x", magic.value_or(0));
    return reportVersion(false, path, log);
  }
  return reportVersion(versionInImage(*file, *slice, kThin64, version, log), path, log);
}

}  // namespace TamselUtils
