#include "apps/MarlHelper.h"
#include "tests/apps/InstallManagers.h"
#include "tests/support/OwnProcess.h"
#include "tests/support/RootTest.h"

namespace {

constexpr const char* kInstalled =
    "<Marl><package_installation_info><installed_package_element><name>TESSEL</name><version>6.1.0</version>"
    "</installed_package_element></package_installation_info><FreezePanelsOnQuit>true</FreezePanelsOnQuit></Marl>";

class MarlHelperTest : public RootTest {
protected:
  InstallManagers managers{sandbox};
  std::string path = InstallManagers::marlFolder() + "/NorvuMarl.dylib";
};

TEST_F(MarlHelperTest, AMissingLibraryOrOneWithoutTheCheckIsAFailedCheck) {
  if (!inOwnProcess()) return runInOwnProcess();  // the first library loaded stays for the process
  MarlHelper& marl = *MarlHelper::getInstance();
  EXPECT_FALSE(marl.loadMethods(path)) << "nothing there yet";
  managers.installMarl(kInstalled, "NorvuMarl-partial.dylib");
  for (int call = 0; call < 2; ++call) {
    EXPECT_FALSE(marl.loadMethods(path));
    EXPECT_EQ(marl.m_marlSelfUpdateCheckFn, nullptr);
  }
}

TEST_F(MarlHelperTest, TheFirstLibraryStaysTheOneInUseAndItsCheckFillsTheRecord) {
  if (!inOwnProcess()) return runInOwnProcess();  // the first library loaded stays for the process
  managers.installMarl(kInstalled);
  MarlHelper& marl = *MarlHelper::getInstance();
  ASSERT_TRUE(marl.loadMethods(path));
  std::string elsewhere = sandbox.path("nothing-here.dylib");
  ASSERT_TRUE(marl.loadMethods(elsewhere));

  struct {
    bool isUpdateAvailable, freezePanelsOnQuit, unused;
  } info{};
  auto* record = reinterpret_cast<SelfUpdateInfo*>(&info);
  EXPECT_NE(
      marl.m_marlSelfUpdateCheckFn("<application><name>Starloom</name><version>6.2</version></application>", record),
      0);
  EXPECT_TRUE(info.isUpdateAvailable);
  EXPECT_TRUE(info.freezePanelsOnQuit);
  EXPECT_NE(marl.m_marlSelfUpdateCheckFn("<application><version>6.0.9</version></application>", record), 0);
  EXPECT_FALSE(info.isUpdateAvailable);
}

}  // namespace
