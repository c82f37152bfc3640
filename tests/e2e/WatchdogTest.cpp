#include <signal.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "platform/xml/XmlReader.h"
#include "tests/e2e/SiblingsHost.h"

using standins::Host;
using standins::HostMessage;

namespace {

constexpr const char* kFileSyncPing = "sync.in.request.app.ping";
constexpr const char* kFileSyncPong = "sync.out.response.app.ping";
constexpr const char* kCompanionPing = "peltoprocess.in.request.app.ping";
constexpr const char* kCompanionPong = "peltoprocess.out.response.app.ping";
constexpr const char* kShutdown = "sync.in.request.app.shutdown";
constexpr const char* kCompanionQuit = "peltoprocess.TerminateServiceRequest";

class WatchdogTest : public SiblingsHostTest {
protected:
  void startUp() {
    ASSERT_EQ(host.initialize(), 0);
    host.send(HostMessage::toLibrary("BeginWorkflow", Host::commandLine()));
  }

  std::size_t count(const std::string& name) const {
    const auto received = host.received();
    return std::ranges::count(received, name, &HostMessage::message);
  }
};

TEST_F(WatchdogTest, StartUpRegistersOnceSpawnsBothSiblingsAndNeverRestartsThemWhileTheyAnswer) {
  startUp();
  const std::int64_t fileSync = soleInstance(kTidewell);
  const std::int64_t companion = soleInstance(kPelto);
  ASSERT_NE(fileSync, 0);
  ASSERT_NE(companion, 0);

  // Ten answered pings each: more than either's tolerance of misses.
  ASSERT_TRUE(eventually([&] {
    return answered("TIDEWELL", kFileSyncPong) >= 10 && answered("Pelto", kCompanionPong) >= 10;
  })) << "pings answered: "
      << answered("TIDEWELL", kFileSyncPong) << " and " << answered("Pelto", kCompanionPong);
  EXPECT_GE(routed("TIDEWELL", kFileSyncPing), 10U);
  EXPECT_GE(routed("Pelto", kCompanionPing), 10U);

  standins::Broker& broker = host.broker();
  EXPECT_EQ(broker.registrations(Host::kLibraryApplet), 1);
  const std::vector<std::string> order = broker.registeredOrder(Host::kLibraryApplet);
  EXPECT_EQ(order.size(), 44U);
  EXPECT_TRUE(std::ranges::is_sorted(order));

  EXPECT_EQ(pids(kTidewell), std::vector<std::int64_t>{fileSync});
  EXPECT_EQ(pids(kPelto), std::vector<std::int64_t>{companion});
  EXPECT_EQ(launches("TIDEWELL"), 1U);
  EXPECT_EQ(launches("Pelto"), 1U);
  EXPECT_EQ(routed("TIDEWELL", kShutdown), 0U);
  EXPECT_EQ(routed("Pelto", kCompanionQuit), 0U);
  EXPECT_EQ(count("tidewellTerminated"), 0U);
  EXPECT_EQ(count("tidewellLaunched"), 1U);
  ASSERT_EQ(host.finalize(), 0);
}

TEST_F(WatchdogTest, AKilledFileSyncProcessIsAskedToQuitAnnouncedAndStartedAgainAtTheNextCrossing) {
  startUp();
  const std::int64_t first = soleInstance(kTidewell);
  ASSERT_NE(first, 0);
  ASSERT_TRUE(eventually([&] { return answered("TIDEWELL", kFileSyncPong) >= 2; }));
  ASSERT_TRUE(host.waitForMessage("tidewellLaunched"));
  ASSERT_EQ(::kill(static_cast<pid_t>(first), SIGKILL), 0);

  const auto request = host.broker().waitForDelivery("TIDEWELL", kShutdown, 30s);
  ASSERT_TRUE(request.has_value()) << "no crossing came";
  EXPECT_EQ(XmlReader(request->xmlData).text("/message/reason"), "quit");
  EXPECT_TRUE(host.waitForMessage("tidewellTerminated", 30s).has_value());
  const std::int64_t second = soleInstance(kTidewell);
  EXPECT_NE(second, 0);
  EXPECT_NE(second, first);
  EXPECT_EQ(launches("TIDEWELL"), 2U);
  // The new process reports its start-up as the first did, and is pinged from then on.
  EXPECT_TRUE(host.waitForMessage("tidewellLaunched", 30s, 2).has_value());
  const std::size_t answers = answered("TIDEWELL", kFileSyncPong);
  EXPECT_TRUE(eventually([&] { return answered("TIDEWELL", kFileSyncPong) > answers; }));
  EXPECT_EQ(routed("TIDEWELL", kShutdown), 1U);
  ASSERT_EQ(host.finalize(), 0);
}

TEST_F(WatchdogTest, AHungFileSyncProcessIsGivenTwiceTheToleranceAtEachCrossingAndKeptRunning) {
  setMode(tidewell, "hang");
  // Beside each ping: how many crossings the watchdog had found so far.
  std::mutex mutex;
  std::vector<std::size_t> crossingsAtPing;
  host.respond(kFileSyncPing, [&](const HostMessage& message) {
    const auto lines = host.logLines();
    const auto crossings = static_cast<std::size_t>(std::ranges::count_if(lines, [](const auto& line) {
      return line.component == "TidewellHandler" && line.text == "Inside OnProcessPingMissThresholdReached";
    }));
    {
      const std::lock_guard lock(mutex);
      crossingsAtPing.push_back(crossings);
    }
    return host.broker().answer(message);
  });
  startUp();
  const std::int64_t hung = soleInstance(kTidewell);
  ASSERT_NE(hung, 0);

  const auto pings = [&] {
    const std::lock_guard lock(mutex);
    return crossingsAtPing;
  };
  ASSERT_TRUE(eventually([&] { return pings().size() >= 7; }));
  // The threshold is one miss: one ping before the first crossing, then two, then four.
  const std::vector<std::size_t> seen = pings();
  EXPECT_EQ(std::vector<std::size_t>(seen.begin(), seen.begin() + 7), (std::vector<std::size_t>{0, 1, 1, 2, 2, 2, 2}));
  EXPECT_EQ(pids(kTidewell), std::vector<std::int64_t>{hung});
  EXPECT_EQ(routed("TIDEWELL", kShutdown), 0U);
  EXPECT_EQ(count("tidewellTerminated"), 0U);
  EXPECT_EQ(launches("TIDEWELL"), 1U);
  ASSERT_EQ(host.finalize(), 0);
}

}  // namespace
