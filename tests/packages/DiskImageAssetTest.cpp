#include <sys/stat.h>

#include <filesystem>

#include "download/packages/DMGAsset.h"
#include "download/packages/UtilCopySourceFolderToDestinationFolder.h"
#include "os/ChildProcess.h"
#include "os/Root.h"
#include "tests/packages/PackageTest.h"

namespace packagetest {
namespace {

/// An image whose volume holds `files`, as the machine's disk-image tool reads it.
std::string imageWith(const std::map<std::string, std::string>& files) {
  std::string bytes = "HCVOLUME\n";
  for (const auto& [name, data] : files) bytes += name + "\n" + std::to_string(data.size()) + "\n" + data;
  std::string trailer(512, '\0');
  trailer.replace(0, 4, "koly");
  return bytes + trailer;
}

class DiskImageAssetTest : public PackageTest {
protected:
  DiskImageAssetTest() { ::chmod(sandbox.install("hdiutil", "usr/bin/hdiutil").c_str(), 0755); }
  /// What the tool lists as attached.
  static std::string attached() {
    const auto run = os::runAndCapture({os::underRoot("/usr/bin/hdiutil"), {"info"}});
    return run ? run->output : "";
  }
  const std::map<std::string, std::string> volume{{"App.app/Contents/Info.plist", "<plist/>"},
                                                  {"App.app/Contents/MacOS/App", randomBytes(3000)}};
};

TEST_F(DiskImageAssetTest, AnImageIsCopiedToTheDestinationAndDetachedWithTheAsset) {
  serveBytes(imageWith(volume), 65536, extractAction(), "DMG");
  PDMInputStruct in = input(PDM_WORKFLOW_PACKAGE);
  in.assetInfo.operationLocation = sandbox.path("Applications/Installed");
  {
    AssetDownloadHandle handle;
    EXPECT_EQ(run(handle, in).state, PDM_COMPLETE) << errorOf(handle);
    std::map<std::string, std::string> expected{
        {"App.app", "/"}, {"App.app/Contents", "/"}, {"App.app/Contents/MacOS", "/"}};
    for (const auto& [name, data] : volume) expected[name] = md5Hex(data);
    EXPECT_EQ(treeOf(in.assetInfo.operationLocation), expected);
    EXPECT_NE(attached().find("image-path"), std::string::npos);
  }
  EXPECT_EQ(attached().find("image-path"), std::string::npos) << attached();
}

TEST_F(DiskImageAssetTest, AFailedCopyLeavesTheImageDetached) {
  // A file where the destination folder should be makes every copy fail.
  const std::string blocked = sandbox.writeFile("Applications/Blocked", "a file");
  DMGAsset asset;
  asset.setAssetRequiredPaths(sandbox.writeFile("image.dmg", imageWith(volume)), blocked);
  EXPECT_EQ(asset.extract(), CompressedAssetBase::kExtractFailed);
  EXPECT_EQ(attached().find("image-path"), std::string::npos) << attached();
  // So a second attempt can attach it again.
  std::filesystem::remove(blocked);
  EXPECT_EQ(asset.extract(), CompressedAssetBase::kExtractDone);
  EXPECT_TRUE(std::filesystem::exists(blocked + "/App.app/Contents/Info.plist"));
}

TEST_F(DiskImageAssetTest, AnImageAttachedElsewhereIsCopiedFromWhereItIsMounted) {
  const std::string image = sandbox.writeFile("image.dmg", imageWith(volume));
  const std::string elsewhere = sandbox.path("Volumes/Earlier");
  const auto attach =
      os::runAndCapture({os::underRoot("/usr/bin/hdiutil"), {"attach", image, "-mountpoint", elsewhere, "-quiet"}});
  ASSERT_TRUE(attach && attach->exitStatus == 0);
  std::filesystem::create_directories(sandbox.path("Applications"));
  DMGAsset asset;
  asset.setAssetRequiredPaths(image, sandbox.path("Applications/Installed"));
  EXPECT_EQ(asset.extract(), CompressedAssetBase::kExtractDone);
  EXPECT_EQ(asset.getMountPointInUse(), elsewhere);
  EXPECT_TRUE(std::filesystem::exists(sandbox.path("Applications/Installed/App.app/Contents/MacOS/App")));
}

TEST_F(DiskImageAssetTest, TheFolderCopyReplacesItsDestinationUnlessTold) {
  std::string source = sandbox.path("source");
  sandbox.writeFile("source/a/b.txt", "b");
  std::string destination = sandbox.path("destination");
  sandbox.writeFile("destination/old.txt", "old");
  EXPECT_FALSE(UtilCopySourceFolderToDestinationFolder(source, destination, true));
  EXPECT_TRUE(std::filesystem::exists(destination + "/old.txt"));
  EXPECT_TRUE(UtilCopySourceFolderToDestinationFolder(source, destination, false));
  EXPECT_EQ(treeOf(destination), (std::map<std::string, std::string>{{"a", "/"}, {"a/b.txt", md5Hex("b")}}));
  std::string missing = sandbox.path("missing");
  EXPECT_FALSE(UtilCopySourceFolderToDestinationFolder(missing, destination, false));
}

}  // namespace
}  // namespace packagetest
