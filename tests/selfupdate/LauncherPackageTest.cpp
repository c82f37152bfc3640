#include <string>
#include <vector>

#include "selfupdate/RunnelStateManager.h"
#include "tests/selfupdate/LauncherPackage.h"
#include "tests/selfupdate/SelfUpdateFixture.h"

using namespace norvu::Hearthcore;

namespace {

class LauncherPackageTest : public SelfUpdateTest, protected RunnelStateManager {
protected:
  void servePackage(const std::vector<std::string>& packageFiles, bool relative = false,
                    const std::vector<zipfixture::Entry>& extra = {}) {
    ASSERT_TRUE(package.serve(service, packageFiles, relative, extra));
    ASSERT_EQ(machine().downloadVersionXml(), 0);
  }

  LauncherPackage package{sandbox};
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

TEST_F(LauncherPackageTest, APackageThatFailsToUnpackIsNotPassedOn) {
  // The launcher and its package file unpack before the damaged entry stops the extraction.
  auto damaged = zipfixture::file("LumoRunnel/zz-resources.bin", "resources");
  damaged.crc = 1;
  servePackage({"LumoRunnel.marlx"}, false, {damaged});
  std::string folder = "unchanged";
  EXPECT_TRUE(downloadLumoRunnelPkg(folder)) << "the download was started";
  EXPECT_EQ(folder, "unchanged");
  downloadLatestRunnel(folder);
  EXPECT_EQ(folder, "");
}

TEST_F(LauncherPackageTest, AVersionDocumentWithAThirdEntryOrASecondLauncherDownloadsNothing) {
  servePackage({"LumoRunnel.marlx"});
  const std::string document = service.versionDocument("6.2.0");
  const std::size_t app = document.find("<application>");
  const std::size_t launcher = document.find("<application>", app + 1);
  const std::size_t end = document.rfind("</applications>");
  ASSERT_NE(launcher, std::string::npos);
  ASSERT_NE(document.find("LumoRunnel", launcher), std::string::npos);
  const std::string launcherEntry = document.substr(launcher, end - launcher);
  const std::pair<const char*, std::string> cases[] = {
      {"a third entry",
       document.substr(0, end) + "<application><name>Other</name></application>" + document.substr(end)},
      {"two launchers", document.substr(0, app) + launcherEntry + launcherEntry + document.substr(end)},
  };
  for (const auto& [name, variant] : cases) {
    SCOPED_TRACE(name);
    service.failNext({{.status = 200, .headers = {{"Content-Type", "application/xml"}}, .body = variant}});
    ASSERT_EQ(machine().downloadVersionXml(), 0);
    ASSERT_EQ(machine().getVersionXML(), variant);
    std::string folder = "unchanged";
    downloadLatestRunnel(folder);
    EXPECT_EQ(folder, "");
    EXPECT_THAT(service.manifestRequests(), testing::IsEmpty());
  }
}

}  // namespace
