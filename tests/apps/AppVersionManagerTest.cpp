/*
 * Runs AppVersionManager in an in-process host and checks the XML product report that it sends to
 * the container, and on which thread and when. Each test installs Marl or Crail library fixtures,
 * calls sendApplicationInfo, then reads back the messages the host recorded. The threading tests
 * hold the host's reply on a promise, so that one report stays under way while a second call or a
 * stop is tried. The Crail helper is shared by the process, so the fixture frees it when a test
 * ends.
 */
#include <filesystem>
#include <future>

#include "apps/AppVersionManager.h"
#include "apps/CrailInterfaceHelper.h"
#include "platform/files/FileUtils.h"
#include "tests/apps/InstallManagers.h"
#include "tests/support/XmlMatchers.h"
#include "tests/ui/InProcessHost.h"

namespace {

using TamselUtils::FileUtils;

std::string package(const std::string& name, const std::string& version) {
  return "<installed_package_element><name>" + name + "</name><version>" + version +
         "</version></installed_package_element>";
}

// The text in `more` goes after the package list but inside the root, which is where the failure
// cases put a forced status or a raw answer.
std::string marlFixture(const std::string& packages, const std::string& more = "") {
  return "<Marl><package_installation_info>" + packages + "</package_installation_info>" + more + "</Marl>";
}

std::string component(const std::string& code, const std::string& children) {
  return "<ProductInfo><SAPCode>" + code + "</SAPCode><ScrivoVersion>1.0</ScrivoVersion><Platform>osx10-64</Platform>" +
         children + "</ProductInfo>";
}

// TESSEL stands second here, yet its version heads the expected report, so the order of the report
// doesn't come from this list.
const std::string kBothPackages = marlFixture(package("AppsPanel", "2.4.1") + package("TESSEL", "6.1.0.5"));
// Pelto is listed before TIDEWELL on purpose: the expected report has them the other way round.
// SHELVAN has a version but no display name, which is the case that gets dropped.
const std::string kComponents =
    "<Crail><ProductsInfo>" +
    component("Pelto", "<BuildVersion>1.2.0</BuildVersion><DisplayName>Pelto Experience</DisplayName>") +
    component("TIDEWELL", "<BuildVersion>3.1.0.12</BuildVersion><DisplayName>File Sync</DisplayName>") +
    component("SHELVAN", "<BuildVersion>7.0</BuildVersion>") + "</ProductsInfo></Crail>";

class AppVersionManagerTest : public InProcessHostTest {
protected:
  AppVersionManagerTest() {
    // Both folders have to exist before a report is asked for, since the manager hands them to
    // marl_createLibraryRef.
    for (const auto type : {FileUtils::kStarloomUtilitiesAlt, FileUtils::kDesktopCommon}) {
      std::string folder;
      FileUtils::GetDirectoryPath(type, folder);
      std::filesystem::create_directories(folder);  // the app is installed
    }
  }
  // The helper keeps the library it was made with, so without this the next test could still talk
  // to the one from this sandbox.
  ~AppVersionManagerTest() override { norvu::CrailInterfaceHelper::freeInstance(); }

  AppVersionManager& versions() { return context->getAppVersionManager(); }

  /// The host takes each report only once `release` is set.
  void holdReportsUntil(std::promise<void>& release) {
    // A shared future can be copied into the handler and waited on by several reports, and it
    // stays ready once set. get_future() works once per promise, so call this once for each. If a
    // test returns early, destroying the promise also makes the state ready, and a blocked report
    // still gets through.
    const std::shared_future<void> released = release.get_future().share();
    respond("ApplicationVersion", [released](const Sent&) {
      released.wait();
      return std::string();
    });
  }

  // Gives the payloads in sending order since the last host.clear(), and checks on the way that
  // each one was addressed to the container.
  std::vector<std::string> reports() const {
    std::vector<std::string> payloads;
    for (const auto& sent : host.sent("ApplicationVersion")) {
      EXPECT_EQ(sent.targetID, "YarrowContainer_JS");
      payloads.push_back(sent.xmlData);
    }
    return payloads;
  }

  InstallManagers managers{sandbox};
};

TEST_F(AppVersionManagerTest, TheContainerAndTheAppsPanelComeFirstThenTheComponentsInTheManagersOrder) {
  managers.installMarl(kBothPackages);
  managers.installCrail(kComponents);
  versions().sendApplicationInfo(false);
  EXPECT_THAT(reports(), testing::ElementsAre(SameXml(
                             "<data><Products>"
                             "<Product><version>6.1.0.5</version><productName>Starloom</productName></Product>"
                             "<Product><version>2.4.1</version><productName>Apps</productName></Product>"
                             "<Product><version>3.1.0.12</version><productName>File Sync</productName></Product>"
                             "<Product><version>1.2.0</version><productName>Pelto Experience</productName></Product>"
                             "</Products></data>")))
      << "a component without its display name is left out";

  std::string container;
  std::string common;
  FileUtils::GetDirectoryPath(FileUtils::kStarloomUtilitiesAlt, container);
  FileUtils::GetDirectoryPath(FileUtils::kDesktopCommon, common);
  EXPECT_THAT(InstallManagers::calls(InstallManagers::marlFolder(), "marl_createLibraryRef"),
              testing::ElementsAre(container, common));
  // Two references were made, one per folder, and both must be given back.
  EXPECT_EQ(InstallManagers::calls(InstallManagers::marlFolder(), "marl_freeLibraryRef").size(), 2U);
}

TEST_F(AppVersionManagerTest, EveryFailingSourceOnlyLeavesItsOwnProductOut) {
  const std::string empty = "<data><Products/></data>";
  const std::string appsOnly =
      "<data><Products><Product><version>2.4.1</version><productName>Apps</productName></Product></Products></data>";
  // An empty `built` means that no Marl library is installed; otherwise it names the library build
  // to install with `fixture`. `logged` also labels the row when a check fails.
  struct Case {
    std::string fixture;
    std::string built;
    std::string logged;
    std::string report;
  };
  // The first five rows end with no Marl product at all. In the last one the library works but
  // lacks TESSEL, so the failure is logged and AppsPanel 2.4.1 is still reported as Apps.
  for (const Case& each : {
           Case{"", "", "getInstalledApplicationVersion: Failed to load Marl library at path:", empty},
           Case{kBothPackages, "NorvuMarl-partial.dylib", "getInstalledApplicationVersion: Invalid Marl library",
                empty},
           Case{marlFixture("", "<Status entry='marl_createLibraryRef'>5</Status>"), "NorvuMarl.dylib",
                "getInstalledApplicationVersion: error in marl_createLibraryRef", empty},
           Case{marlFixture("", "<Status entry='marl_getInstalledPackagesInfo'>5</Status>"), "NorvuMarl.dylib",
                "getInstalledApplicationVersion: error in marl_getInstalledPackagesInfo", empty},
           Case{marlFixture("", "<Raw>not &lt;xml</Raw>"), "NorvuMarl.dylib",
                "getInstalledApplicationVersion: invalid xml", empty},
           Case{marlFixture(package("AppsPanel", "2.4.1")), "NorvuMarl.dylib",
                "getInstalledApplicationVersion: no package names TESSEL found", appsOnly},
       }) {
    if (!each.built.empty()) managers.installMarl(each.fixture, each.built);
    // Reports and log lines left from the row before would otherwise satisfy or spoil the checks
    // of this one.
    host.clear();
    log.clear();
    versions().sendApplicationInfo(false);
    EXPECT_THAT(reports(), testing::ElementsAre(SameXml(each.report))) << each.logged;
    EXPECT_TRUE(log.contains(each.logged)) << each.logged;
    // Each row must start without a library, or a build from an earlier row would remain in the
    // folder.
    std::filesystem::remove_all(InstallManagers::marlFolder());
  }
  // The log was last cleared in the final row, so this message comes from there. Crail isn't
  // installed in this test, which is why no row expects components.
  EXPECT_TRUE(log.contains("Crail DLL is not loaded, something is wrong.")) << "no product list either";
}

TEST_F(AppVersionManagerTest, OnlyTheSynchronousCallWaitsAndReportsNeverOverlap) {
  std::promise<void> release;
  holdReportsUntil(release);
  versions().sendApplicationInfo(true);  // returns while its report is held up
  // The second call may start only when the first report has reached the host and is blocked
  // there; otherwise the two could change places.
  ASSERT_TRUE(eventually([&] { return count("ApplicationVersion") == 1; }));

  auto second = std::async(std::launch::async, [&] {
    versions().sendApplicationInfo(false);
    return count("ApplicationVersion");
  });
  EXPECT_EQ(second.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
      << "the next report waits for the one under way";
  // The host counts a report before its reply is released, as the first one showed. A count of 1
  // therefore means that the second hasn't been sent, not just that it is being held.
  EXPECT_EQ(count("ApplicationVersion"), 1U);
  release.set_value();
  EXPECT_EQ(second.get(), 2U) << "a synchronous call returns once its report is sent";
}

TEST_F(AppVersionManagerTest, StoppingJoinsTheWorkerAndNoReportStartsAfterwards) {
  std::promise<void> release;
  holdReportsUntil(release);
  versions().sendApplicationInfo(true);
  ASSERT_TRUE(eventually([&] { return count("ApplicationVersion") == 1; }));
  // The stop has to run on a thread of its own, because it blocks until this thread releases the
  // report.
  auto stopped = std::async(std::launch::async, [&] { versions().stopThreads(); });
  EXPECT_EQ(stopped.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
      << "the stop waits for the report under way";
  release.set_value();
  stopped.get();
  versions().sendApplicationInfo(false);
  versions().sendApplicationInfo(true);
  // The one report is the one already under way when the stop was asked for; neither form of the
  // call adds to it.
  EXPECT_EQ(count("ApplicationVersion"), 1U);
}

}  // namespace
