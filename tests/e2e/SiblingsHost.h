#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/process/ProcessUtils.h"
#include "standins/host/Broker.h"
#include "standins/host/Host.h"
#include "standins/host/SiblingLink.h"
#include "tests/apps/InstallManagers.h"
#include "tests/support/Processes.h"
#include "tests/support/RootTest.h"

/// The library in the stand-in host with the file-sync and companion processes installed as in the field: their
/// stand-in programs under the root, known to the install-manager library, linked to the broker once they run.
/// The library's clock runs fast, so that the watchdog's ticks and waits pass in a fraction of real time.
class SiblingsHostTest : public RootTest {
protected:
  static constexpr const char* kTidewell = "Tidewell";
  static constexpr const char* kPelto = "Norvu_PeltoProcess.node";

  SiblingsHostTest() {
    tidewell = sandbox.install(kTidewell, "Applications/Utilities/Norvu/Tidewell/Tidewell");
    pelto = sandbox.install(kPelto, "Applications/Utilities/Norvu/Pelto/Norvu_PeltoProcess.node");
    managers.installCrail("<Crail><ProductsInfo>" + product("TIDEWELL", tidewell) + product("Pelto", pelto) +
                          "</ProductsInfo></Crail>");
    sandbox.setSettingJson("clockSpeed", "25");
  }
  // A test that stopped before its own finalize ends the library here, while the replies that a derived fixture
  // scripted can still reach its members.
  void TearDown() override {
    if (host.initialized()) host.finalize();
  }

  /// How a stand-in started from now on behaves: "answer", "ignore-quit" or "hang".
  void setMode(const std::string& executable, const std::string& mode) const {
    sandbox.writeFile(executable + ".mode", mode);
  }

  /// The pids of the running instances of the executable `name` under this test's root, in no order.
  std::vector<std::int64_t> pids(const std::string& name) const { return pidsUnder(sandbox.root(), name); }
  /// The pid of the one running instance, once there is exactly one.
  std::int64_t soleInstance(const std::string& name) const {
    std::vector<std::int64_t> found;
    if (!eventually([&] { return (found = pids(name)).size() == 1; })) return 0;
    return found.front();
  }
  static std::size_t launches(const std::string& productCode) {
    std::size_t count = 0;
    for (const auto& call : InstallManagers::calls(InstallManagers::crailFolder(), "crailLaunchProduct")) {
      count += call.find("<SAPCode>" + productCode + "</SAPCode>") != std::string::npos;
    }
    return count;
  }

  /// The library's messages of this name that the broker routed to `target`.
  std::size_t routed(const std::string& target, const std::string& name) {
    std::size_t count = 0;
    for (const auto& message : host.broker().inbox(target)) count += message.message == name;
    return count;
  }
  /// The sibling's messages of this name that reached the library.
  std::size_t answered(const std::string& source, const std::string& name) {
    std::size_t count = 0;
    for (const auto& delivery : host.broker().deliveredToLibrary()) {
      count += delivery.message.message == name && delivery.message.sourceID == source;
    }
    return count;
  }

  InstallManagers managers{sandbox};
  std::string tidewell;
  std::string pelto;
  standins::Host host;
  // A shutdown request meant for a killed process may still be on its way to the broker when the new one says hello.
  standins::SiblingLink link{host.broker(), sandbox.root(), [this] { host.drain(std::chrono::seconds(2)); }};

private:
  static std::string product(const std::string& code, const std::string& executable) {
    return "<ProductInfo><SAPCode>" + code +
           "</SAPCode><ScrivoVersion>3.1</ScrivoVersion><Platform>osx10-64</Platform><BuildVersion>3.1.0"
           "</BuildVersion><DisplayName>" +
           code + "</DisplayName><Executable>" + executable + "</Executable></ProductInfo>";
  }
};
