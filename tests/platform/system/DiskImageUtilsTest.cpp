#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "os/ChildProcess.h"
#include "os/DiskImageVolumes.h"
#include "platform/system/DiskImageUtils.h"
#include "tests/support/HostileFiles.h"
#include "tests/support/RootTest.h"

namespace {

using TamselUtils::DiskImageUtils;

/// An image file: some data, the XML block and the trailer that points to it.
std::string imageBytes(const std::string& xml, std::uint64_t offsetShift = 0) {
  std::string bytes = "data fork bytes" + xml;
  std::string trailer(512, '\0');
  trailer.replace(0, 4, "koly");
  const auto put = [&](size_t at, std::uint64_t value) {
    for (int i = 7; i >= 0; --i, value >>= 8) trailer[at + static_cast<size_t>(i)] = static_cast<char>(value & 0xFF);
  };
  put(216, 15 + offsetShift);
  put(224, xml.size());
  return bytes + trailer;
}

class DiskImageUtilsTest : public RootTest {
protected:
  DiskImageUtilsTest() {
    for (const char* tool : {"hdiutil", "diskutil"}) {
      ::chmod(sandbox.install(tool, std::string("usr/bin/") + tool).c_str(), 0755);
    }
  }
  std::string image = sandbox.writeFile("Downloads/Package.dmg", imageBytes("<plist/>"));
};

TEST_F(DiskImageUtilsTest, AnImageIsMountedOnceAndFoundWhereItIsAttached) {
  const std::string first = sandbox.path("Volumes/Package");
  std::string mounted = "old";
  bool here = false;
  ASSERT_TRUE(DiskImageUtils::MountDmgAtPath(image, first, mounted, false, here));
  EXPECT_EQ(mounted, first);
  EXPECT_TRUE(here);
  EXPECT_TRUE(std::filesystem::is_directory(first));

  ASSERT_TRUE(DiskImageUtils::MountDmgAtPath(sandbox.path("Downloads/./Package.dmg"), sandbox.path("Volumes/Other"),
                                             mounted, false, here));
  EXPECT_EQ(mounted, first);
  EXPECT_FALSE(here);
  EXPECT_TRUE(log.contains("checking if already mounted"));

  for (const std::string& place : {first, std::string("/dev/disk2s1")}) {
    std::string found;
    EXPECT_TRUE(DiskImageUtils::GetDmgPathFromMountPath(place, found)) << place;
    EXPECT_EQ(found, image);
  }
  std::string found;
  EXPECT_FALSE(DiskImageUtils::GetDmgPathFromMountPath(first + "/", found));
  EXPECT_FALSE(DiskImageUtils::GetDmgPathFromMountPath("", found));

  EXPECT_TRUE(DiskImageUtils::UnmountDmgAtPath(first));
  EXPECT_FALSE(std::filesystem::exists(first));
  EXPECT_FALSE(DiskImageUtils::UnmountDmgAtPath(first));
  EXPECT_TRUE(log.contains("Error Failed to unmount"));
}

TEST_F(DiskImageUtilsTest, WhatCannotBeAttachedGivesNoMountPoint) {
  const std::string broken = sandbox.writeFile("Downloads/Broken.dmg", "no trailer");
  std::string mounted = "old";
  bool here = true;
  EXPECT_FALSE(DiskImageUtils::MountDmgAtPath(broken, sandbox.path("Volumes/Broken"), mounted, false, here));
  EXPECT_EQ(mounted, "");

  std::filesystem::remove(sandbox.path("usr/bin/hdiutil"));
  EXPECT_FALSE(DiskImageUtils::MountDmgAtPath(image, sandbox.path("Volumes/Package"), mounted, false, here));
  EXPECT_FALSE(DiskImageUtils::UnmountDmgAtPath(sandbox.path("Volumes/Package")));
}

TEST_F(DiskImageUtilsTest, TheHostsOwnImageIsFoundByTheAppOnAVolume) {
  sandbox.setSetting("mainBundle", "");  // the test program is the host application
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").filename();
  const std::string source = sandbox.path("Translocated");
  sandbox.writeFile("Translocated/" + self, "the app");
  std::string mounted;
  bool here = false;
  ASSERT_TRUE(DiskImageUtils::MountDmgAtPath(image, sandbox.path("Volumes/Package"), mounted, false, here));

  std::string dmg = "old";
  std::string mount;
  EXPECT_FALSE(DiskImageUtils::GetSelfDmgPath(source, dmg, mount));
  EXPECT_EQ(dmg, "");
  sandbox.writeFile("Volumes/Package/" + self, "the app");
  EXPECT_TRUE(DiskImageUtils::GetSelfDmgPath(source, dmg, mount));
  EXPECT_EQ(dmg, image);
  EXPECT_EQ(mount, sandbox.path("Volumes/Package"));
}

TEST_F(DiskImageUtilsTest, TheAppOnAVolumeMustMatchTheHostsToItsLastByte) {
  sandbox.setSetting("mainBundle", "");
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").filename();
  const std::string source = sandbox.path("Translocated/" + self);
  const std::string copy = sandbox.path("Volumes/Package/" + self);
  std::string mounted;
  bool here = false;
  ASSERT_TRUE(DiskImageUtils::MountDmgAtPath(image, sandbox.path("Volumes/Package"), mounted, false, here));
  // Sizes past what any file is read whole up to, and the two files' blocks filled at their ends alone.
  for (const auto& [size, last, found] : {std::tuple{off_t{100000}, 'x', true},
                                          {off_t{100000}, 'y', false},
                                          {off_t{300} << 20, 'x', true},
                                          {off_t{300} << 20, 'y', false}}) {
    for (const auto& [path, end] : {std::pair{source, 'x'}, {copy, last}}) {
      sandbox.writeFile(path, "");
      std::filesystem::resize_file(path, static_cast<std::uintmax_t>(size - 1));
      std::ofstream(path, std::ios::app) << end;
    }
    std::string dmg;
    std::string mount;
    EXPECT_EQ(DiskImageUtils::GetSelfDmgPath(sandbox.path("Translocated"), dmg, mount), found) << size << last;
  }
}

TEST_F(DiskImageUtilsTest, TheEmbeddedBlockIsReadOnlyWhenItLiesInTheFile) {
  std::string data = "old";
  EXPECT_TRUE(DiskImageUtils::GetEmbeddedDataFromDMG(image, data));
  EXPECT_EQ(data, "<plist/>");
  const std::string cut = sandbox.writeFile("Downloads/Cut.dmg", imageBytes("<plist/>", 1000));
  EXPECT_FALSE(DiskImageUtils::GetEmbeddedDataFromDMG(cut, data));
  EXPECT_FALSE(DiskImageUtils::GetEmbeddedDataFromDMG(sandbox.path("missing.dmg"), data));
  EXPECT_TRUE(log.contains("Unable to read DMG file from path: " + sandbox.path("missing.dmg")));
  const std::string fifo = sandbox.path("Downloads/Fifo.dmg");
  hostile::makeFifo(fifo);
  EXPECT_TRUE(
      hostile::endsDespiteFifo([&] { EXPECT_FALSE(DiskImageUtils::GetEmbeddedDataFromDMG(fifo, data)); }, fifo));
}

TEST_F(DiskImageUtilsTest, ADrivePathReachesTheDiskToolAsOneArgument) {
  std::string path = sandbox.path("Volumes/it's a \"drive\"; rm -rf x");
  std::filesystem::create_directories(path);
  const auto direct = os::runAndCapture({sandbox.path("usr/bin/diskutil"), {"info", path}});
  ASSERT_TRUE(direct);
  ASSERT_EQ(direct->exitStatus, 0);
  bool isSSD = true;
  EXPECT_TRUE(DiskImageUtils::IsDriveSSD(path, isSSD));
  EXPECT_EQ(isSSD, direct->output.find("Solid State:               Yes") != std::string::npos);

  std::filesystem::remove(sandbox.path("usr/bin/diskutil"));
  EXPECT_FALSE(DiskImageUtils::IsDriveSSD(path, isSSD));
}

TEST_F(DiskImageUtilsTest, OnlyARecordedTranslocationHasAnOriginalPath) {
  const std::string moved = os::translocationFolder() + "/ID1/d/Foo.app";
  sandbox.writeFile(os::translocationFolder() + "/ID1/original", sandbox.path("Downloads") + "\n");
  std::filesystem::create_directories(moved);
  std::string original = "kept";
  EXPECT_FALSE(DiskImageUtils::GetMountPathForTranslocatedApp(sandbox.path("Downloads/Foo.app"), original));
  EXPECT_EQ(original, "kept");
  EXPECT_TRUE(DiskImageUtils::GetMountPathForTranslocatedApp(moved, original));
  EXPECT_EQ(original, sandbox.path("Downloads/Foo.app"));

  // A translocation whose record names no place it came from has no original path.
  const std::string unrecorded = os::translocationFolder() + "/ID2/d/Foo.app";
  sandbox.writeFile(os::translocationFolder() + "/ID2/original", "");
  std::filesystem::create_directories(unrecorded);
  original = "kept";
  EXPECT_FALSE(DiskImageUtils::GetMountPathForTranslocatedApp(unrecorded, original));
  EXPECT_EQ(original, "kept");
}

// Mach-O files, little-endian as the machines write them, with a fat header in big-endian.

void putWord(std::string& bytes, size_t at, std::uint32_t value) {
  if (bytes.size() < at + 4) bytes.resize(at + 4);
  std::memcpy(bytes.data() + at, &value, 4);
}

void putName(std::string& bytes, size_t at, const std::string& name) {
  if (bytes.size() < at + 16) bytes.resize(at + 16);
  bytes.replace(at, name.size(), name);
}

/// A library with one __TEXT segment holding "__info_plist" with `version`.
std::string machO(bool is64, const std::string& version) {
  const std::string plist = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleVersion</key><string>" +
                            version + "</string></dict></plist>";
  const size_t header = is64 ? 32 : 28;
  const size_t command = is64 ? 72 : 56;
  const size_t section = is64 ? 80 : 68;
  const size_t plistAt = header + command + section;
  std::string bytes(plistAt, '\0');
  putWord(bytes, 0, is64 ? 0xFEEDFACF : 0xFEEDFACE);
  putWord(bytes, 16, 1);
  putWord(bytes, header, is64 ? 0x19 : 0x1);
  putWord(bytes, header + 4, static_cast<std::uint32_t>(command + section));
  putName(bytes, header + 8, "__TEXT");
  putWord(bytes, header + (is64 ? 64 : 48), 1);
  const size_t record = header + command;
  putName(bytes, record, "__info_plist");
  putName(bytes, record + 16, "__TEXT");
  putWord(bytes, record + (is64 ? 40 : 36), static_cast<std::uint32_t>(plist.size()));
  putWord(bytes, record + (is64 ? 48 : 40), static_cast<std::uint32_t>(plistAt));
  return bytes + plist;
}

std::string fat(const std::string& slice) {
  std::string bytes(4096, '\0');
  const auto big = [&](size_t at, std::uint32_t value) { putWord(bytes, at, __builtin_bswap32(value)); };
  big(0, 0xCAFEBABE);
  big(4, 2);
  big(16, 4096);
  big(20, static_cast<std::uint32_t>(slice.size()));
  return bytes + slice;
}

TEST_F(DiskImageUtilsTest, LibraryVersionsAreReadFrom32BitAndUniversalLibraries) {
  std::string cut = machO(false, "1.2.3.4");
  putWord(cut, 28 + 56 + 40, 1u << 30);  // the list's offset lies outside the file
  struct Case {
    std::string bytes;
    bool found;
  };
  for (const auto& [bytes, found] : {Case{machO(false, "5.3.1.470"), true},
                                     {machO(true, "5.3.1.470"), false},
                                     {fat(machO(true, "5.3.1.470")), true},
                                     {fat(machO(false, "5.3.1.470")), false},
                                     {cut, false},
                                     {"", false},
                                     {fat(""), false}}) {
    SCOPED_TRACE(testing::PrintToString(bytes.size()));
    const std::string file = sandbox.writeFile("lib.dylib", bytes);
    DiskImageUtils::PackageVersion version{9, 9, 9, 9};
    EXPECT_EQ(DiskImageUtils::GetDynamicLibraryVersion(file, version), found);
    if (found) {
      EXPECT_EQ(std::vector({version.major, version.minor, version.patch, version.build}),
                std::vector<std::int64_t>({5, 3, 1, 470}));
    }
  }
  EXPECT_TRUE(log.contains("Error Failed to get the dylib " + sandbox.path("lib.dylib") + "  version"));
  EXPECT_TRUE(log.contains("magic value of dylib not matched feedface"));
  DiskImageUtils::PackageVersion version;
  EXPECT_FALSE(DiskImageUtils::GetDynamicLibraryVersion(sandbox.path("missing"), version));
  EXPECT_TRUE(log.contains("Error Failed open the dylib"));
}

}  // namespace
