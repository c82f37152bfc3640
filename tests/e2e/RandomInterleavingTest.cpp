#include <sys/stat.h>

#include <chrono>
#include <string>

#include "standins/host/Host.h"
#include "tests/e2e/Interleavings.h"
#include "tests/e2e/StalledFinalize.h"
#include "tests/e2e/ThreadCount.h"
#include "tests/support/RootTest.h"

using standins::Host;
using standins::HostMessage;
using Steady = std::chrono::steady_clock;

namespace {

/// The host's threads sending random names while others finalize and initialize, the library started as a host starts
/// it, without a user signed in.
class RandomInterleavingTest : public RootTest {
protected:
  RandomInterleavingTest() {
    sandbox.setSettingJson("clockSpeed", "25");
    // Nothing that a payload names is opened on this machine.
    const std::string opener = sandbox.writeFile("usr/local/bin/opener", "#!/bin/sh\nexit 0\n");
    ::chmod(opener.c_str(), 0755);
    sandbox.setSetting("opener", opener);
  }

  /// Runs the interleavings, seeded from `firstSeed` on, and returns the longest finalize of them.
  Steady::duration interleaveAll(unsigned firstSeed) {
    return interleaving.runAll(firstSeed, interleavings(4), [this] {
      EXPECT_EQ(host.initialize(), 0);
      host.send(HostMessage::toLibrary("BeginWorkflow", Host::commandLine()));
    });
  }

  Host host;
  Interleaving interleaving{host};
};

TEST_F(RandomInterleavingTest, SendersFinalizeAndInitialize) {
  interleaveAll(1000);
}

TEST_F(RandomInterleavingTest, SendersFinalizeAndInitializeWhileTheBrowserWaitsForASilentPage) {
  // At the real speed the browser thread holds its state machine's lock for half a minute.
  sandbox.setSettingJson("clockSpeed", "1");
  host.respond("CreateView", [](const HostMessage&) { return std::string("true"); });
  addFinalizeFigure("random interleavings, a browser page that stays silent", interleaveAll(2000));
}

}  // namespace
