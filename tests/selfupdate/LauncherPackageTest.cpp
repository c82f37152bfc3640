#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "selfupdate/RunnelStateManager.h"
#include "standins/CodeSigning.h"
#include "standins/files/FileServer.h"
#include "tests/packages/PackageTest.h"
#include "tests/selfupdate/SelfUpdateFixture.h"

using namespace norvu::Hearthcore;

namespace {

constexpr const char* kMakerSigner = "Norvu Holdings Limited, Inc.";
constexpr const char* kExecutable = "Starloom Installer.app/Contents/MacOS/Install";

/// The launcher package as the delivery serves it: a zip of a launcher app signed by the maker and the package
/// files named, behind a manifest that the package service names in its version document.
class LauncherPackageTest : public SelfUpdateTest, protected RunnelStateManager {
protected:
  LauncherPackageTest() {
    ::chmod(sandbox.install("codesign", "usr/bin/codesign").c_str(), 0755);
    maker.trust();
  }

  void servePackage(const std::vector<std::string>& packageFiles, bool relative = false) {
    const std::string executable = sandbox.install("hearth-runnel", std::string("source/") + kExecutable);
    maker.sign(executable, kMakerSigner);
    const std::string signature = standins::signatureFileFor(executable);
    std::vector<zipfixture::Entry> entries{
        zipfixture::file(std::string("LumoRunnel/") + kExecutable, readFile(executable), 0755),
        zipfixture::file("LumoRunnel/" + signature.substr(sandbox.path("source/").size()), readFile(signature)),
    };
    for (const std::string& name : packageFiles) entries.push_back(zipfixture::file("LumoRunnel/" + name, "marl"));
    const std::string zip = sandbox.path("launcher.zip");
    ASSERT_TRUE(zipfixture::writeZip(zip, entries));
    const std::string bytes = readFile(zip);
    asset = std::make_unique<standins::FileServer>(bytes);
    validation = std::make_unique<standins::FileServer>(packagetest::validationXml(bytes, 65536));
    service.setLauncherManifest(
        packagetest::manifestXml(
            packagetest::assetXml("ZIP", validation->url(), asset->url(), bytes.size(), packagetest::extractAction())),
        relative);
    ASSERT_EQ(machine().downloadVersionXml(), 0);
  }

  standins::CodeSigningAuthority maker{"Maker"};
  std::unique_ptr<standins::FileServer> asset;
  std::unique_ptr<standins::FileServer> validation;
};

TEST_F(LauncherPackageTest, TheLauncherPackageIsFetchedIntoAFreshFolderAndItsSignedAppMayBePassedOn) {
  for (const bool relative : {false, true}) {
    SCOPED_TRACE(relative ? "manifest below the delivery base" : "manifest by its whole address");
    servePackage({"LumoRunnel.marlx"}, relative);
    std::string folder;
    downloadLatestRunnel(folder);
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(folder.starts_with(sandbox.path("tmp/"))) << folder;
    EXPECT_TRUE(folder.ends_with("/LumoRunnel/LumoRunnel")) << folder;
    EXPECT_EQ(signedPackagePath(folder), folder) << "the maker's launcher is what a launch passes on";
  }
  EXPECT_EQ(service.manifestRequests().size(), 2U);
}

TEST_F(LauncherPackageTest, WithoutExactlyOnePackageFileOrALauncherEntryTheFolderStaysEmpty) {
  servePackage({"a.marlx", "b/c.marlx"});
  std::string folder = "unchanged";
  downloadLatestRunnel(folder);
  EXPECT_EQ(folder, "") << "two package files";

  // A version document that names only the launcher: nothing is downloaded.
  service.answerAlways("9.9.9");
  ASSERT_EQ(machine().downloadVersionXml(), 0);
  const std::size_t requests = service.manifestRequests().size();
  EXPECT_FALSE(downloadLumoRunnelPkg(folder));
  downloadLatestRunnel(folder);
  EXPECT_EQ(folder, "");
  EXPECT_EQ(service.manifestRequests().size(), requests);
}

}  // namespace
