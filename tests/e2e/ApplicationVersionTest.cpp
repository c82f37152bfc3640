#include <filesystem>

#include "standins/host/Host.h"
#include "tests/apps/InstallManagers.h"
#include "tests/support/RootTest.h"
#include "tests/support/XmlMatchers.h"

using standins::Host;
using standins::HostMessage;

namespace {

constexpr const char* kPackages =
    "<Marl><package_installation_info>"
    "<installed_package_element><name>AppsPanel</name><version>2.4.1</version></installed_package_element>"
    "<installed_package_element><name>TESSEL</name><version>6.1.0.5</version></installed_package_element>"
    "</package_installation_info></Marl>";

std::string components(const std::string& script = "") {
  return "<Crail><ProductsInfo>"
         "<ProductInfo><SAPCode>Pelto</SAPCode><ScrivoVersion>1.2</ScrivoVersion><Platform>osx10-64</Platform>"
         "<BuildVersion>1.2.0</BuildVersion><DisplayName>Pelto Experience</DisplayName></ProductInfo>"
         "<ProductInfo><SAPCode>TIDEWELL</SAPCode><ScrivoVersion>3.1</ScrivoVersion><Platform>osx10-64</Platform>"
         "<BuildVersion>3.1.0.12</BuildVersion><DisplayName>File Sync</DisplayName></ProductInfo>"
         "</ProductsInfo>" +
         script + "</Crail>";
}

constexpr const char* kContainerAndApps =
    "<Product><version>6.1.0.5</version><productName>Starloom</productName></Product>"
    "<Product><version>2.4.1</version><productName>Apps</productName></Product>";

class ApplicationVersionTest : public RootTest {
protected:
  ApplicationVersionTest() {
    std::string folder;
    TamselUtils::FileUtils::GetDirectoryPath(TamselUtils::FileUtils::kStarloomUtilitiesAlt, folder);
    std::filesystem::create_directories(folder);
    managers.installMarl(kPackages);
  }

  /// The versions that start-up reports to the web UI.
  std::string startUpReport() {
    EXPECT_EQ(host.initialize(), 0);
    EXPECT_EQ(host.send(HostMessage::toLibrary("BeginWorkflow", Host::commandLine())).text, "");
    const auto report = host.waitForMessage("ApplicationVersion");
    EXPECT_TRUE(report);
    if (!report) return "";
    EXPECT_EQ(report->targetID, "YarrowContainer_JS");
    return report->xmlData;
  }

  InstallManagers managers{sandbox};
  Host host;
};

TEST_F(ApplicationVersionTest, StartUpReportsTheContainerTheAppsPanelThenTheComponents) {
  managers.installCrail(components());
  EXPECT_THAT(startUpReport(),
              SameXml(std::string("<data><Products>") + kContainerAndApps +
                      "<Product><version>3.1.0.12</version><productName>File Sync</productName></Product>"
                      "<Product><version>1.2.0</version><productName>Pelto Experience</productName></Product>"
                      "</Products></data>"));
  EXPECT_EQ(host.finalize(), 0);
}

/// A library that refuses every buffer, and one that lacks the entry point.
class FailingProductListTest : public ApplicationVersionTest,
                               public testing::WithParamInterface<std::pair<const char*, const char*>> {};

TEST_P(FailingProductListTest, LeavesOnlyTheComponentsOut) {
  managers.installCrail(components(GetParam().first), GetParam().second);
  EXPECT_THAT(startUpReport(), SameXml(std::string("<data><Products>") + kContainerAndApps + "</Products></data>"));
  EXPECT_EQ(host.finalize(), 0);
}

INSTANTIATE_TEST_SUITE_P(Libraries, FailingProductListTest,
                         testing::Values(std::pair{"<Status entry='crailGetInstalledProductsList'>138</Status>",
                                                   "Crail.dylib"},
                                         std::pair{"", "Crail-partial.dylib"}),
                         [](const auto& info) { return info.index == 0 ? "RefusingEveryBuffer" : "LackingTheEntry"; });

}  // namespace
