#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/process/ProcessUtils.h"
#include "tests/apps/InstallManagers.h"
#include "tests/commandcentre/CommandCentreFixture.h"
#include "tests/support/Processes.h"

/// The command-centre context with a product-install-manager library that knows the file-sync and companion
/// processes, installed under the root as their stand-ins.
class SiblingProcessTest : public CommandCentreTest {
protected:
  SiblingProcessTest() {
    tidewell = sandbox.install("Tidewell", "Applications/Utilities/Norvu/Tidewell/Tidewell");
    pelto = sandbox.install("Norvu_PeltoProcess.node", "Applications/Utilities/Norvu/Pelto/Norvu_PeltoProcess.node");
    install(true, true);
  }
  void TearDown() override {
    TamselUtils::ProcessUtils::KillAllUserProcessInstances("Tidewell", "", false);
    CommandCentreTest::TearDown();
  }

  /// Which of the two the install manager knows, and what its launch entry answers ("" for its own result).
  void install(bool withTidewell, bool withPelto, const std::string& launchStatus = "") {
    std::string products;
    if (withTidewell) products += product("TIDEWELL", "3.1", tidewell);
    if (withPelto) products += product("Pelto", "1.2", pelto);
    const std::string status =
        launchStatus.empty() ? "" : "<Status entry=\"crailLaunchProduct\">" + launchStatus + "</Status>";
    const std::string fixture = "<Crail><ProductsInfo>" + products + "</ProductsInfo>" + status + "</Crail>";
    // The library stays loaded once it is: only its fixture changes afterwards.
    if (std::exchange(crailInstalled, true)) {
      managers.setCrailFixture(fixture);
    } else {
      managers.installCrail(fixture);
    }
  }

  /// The pids of the running instances of the executable `name` under this test's root, in no order.
  std::vector<std::int64_t> pids(const std::string& name) const { return pidsUnder(sandbox.root(), name); }
  bool runsOnce(const std::string& name) const {
    return eventually([&] { return pids(name).size() == 1; });
  }
  bool gone(const std::string& name) const {
    return eventually([&] { return pids(name).empty(); });
  }
  static std::size_t launches() {
    return InstallManagers::calls(InstallManagers::crailFolder(), "crailLaunchProduct").size();
  }

  /// Starts an instance itself, as if someone else had.
  void startDirectly(const std::string& path) const {
    unsigned long error = 0;
    unsigned long exit = 0;
    ASSERT_TRUE(TamselUtils::ProcessUtils::LaunchProcess(path, {}, error, false, exit, false, 0));
  }

  InstallManagers managers{sandbox};
  bool crailInstalled = false;
  std::string tidewell;
  std::string pelto;

private:
  static std::string product(const std::string& code, const std::string& version, const std::string& executable) {
    return "<ProductInfo><SAPCode>" + code + "</SAPCode><ScrivoVersion>" + version +
           "</ScrivoVersion><Platform>osx10-64</Platform><BuildVersion>" + version + ".0</BuildVersion><DisplayName>" +
           code + "</DisplayName><Executable>" + executable + "</Executable></ProductInfo>";
  }
};
