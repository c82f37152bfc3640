/*
 * Checks how the library looks after its two sibling processes, file-sync and companion: it spawns
 * them at start-up, pings them through the broker, and reacts to missed pings, to an update and to
 * its own finalize. The tests compare three views of the same events: messages routed and answered
 * at the broker, the processes that exist, and what the host was sent. The library works while the
 * test runs, so a test first waits for a state and then checks the counts that belong to it.
 */
#include <signal.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "platform/xml/XmlBuilder.h"
#include "platform/xml/XmlReader.h"
#include "tests/e2e/SiblingsHost.h"
#include "tests/e2e/StalledFinalize.h"
#include "tests/e2e/ThreadCount.h"

using standins::Host;
using standins::HostMessage;

namespace {

// Pings are counted as routed to a process and pongs as answered by it, so a silent process shows
// as a gap between the two.
constexpr const char* kFileSyncPing = "sync.in.request.app.ping";
constexpr const char* kFileSyncPong = "sync.out.response.app.ping";
constexpr const char* kCompanionPing = "peltoprocess.in.request.app.ping";
constexpr const char* kCompanionPong = "peltoprocess.out.response.app.ping";
constexpr const char* kShutdown = "sync.in.request.app.shutdown";
constexpr const char* kCompanionQuit = "peltoprocess.TerminateServiceRequest";
constexpr const char* kDeploymentEvent = "any.tessel.app.ProductDeploymentEvent";

class WatchdogTest : public SiblingsHostTest {
protected:
  // A failed assertion in here returns from this method only: the message is not sent, and the
  // calling test goes on to its own check of the processes.
  void startUp() {
    ASSERT_EQ(host.initialize(), 0);
    host.send(HostMessage::toLibrary("BeginWorkflow", Host::commandLine()));
  }

  // Counts what the host has received so far, so 0 says only that no such message has come yet.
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

  // Six answered pings each: more than either's tolerance of misses.
  ASSERT_TRUE(eventually([&] {
    return answered("TIDEWELL", kFileSyncPong) >= 6 && answered("Pelto", kCompanionPong) >= 6;
  })) << "pings answered: "
      << answered("TIDEWELL", kFileSyncPong) << " and " << answered("Pelto", kCompanionPong);
  EXPECT_GE(routed("TIDEWELL", kFileSyncPing), 6U);
  EXPECT_GE(routed("Pelto", kCompanionPing), 6U);

  standins::Broker& broker = host.broker();
  EXPECT_EQ(broker.registrations(Host::kLibraryApplet), 1);
  const std::vector<std::string> order = broker.registeredOrder(Host::kLibraryApplet);
  EXPECT_EQ(order.size(), 44U);
  EXPECT_TRUE(std::ranges::is_sorted(order));

  // The same pids as at the start, with one launch each, show that neither process was replaced in
  // between.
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
  // The first launch is reported before the kill, so that the second such message, awaited below,
  // belongs to the replacement.
  ASSERT_TRUE(host.waitForMessage("tidewellLaunched"));
  // SIGKILL cannot be caught, so the process has no chance to answer or to announce its end.
  ASSERT_EQ(::kill(static_cast<pid_t>(first), SIGKILL), 0);

  // The quit is requested although the process is already dead, so its delivery marks the moment
  // when the misses reached the threshold.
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
  // The total includes answers of the killed process, so only growth from here on shows that the
  // new one is answering.
  const std::size_t answers = answered("TIDEWELL", kFileSyncPong);
  EXPECT_TRUE(eventually([&] { return answered("TIDEWELL", kFileSyncPong) > answers; }));
  EXPECT_EQ(routed("TIDEWELL", kShutdown), 1U);
  ASSERT_EQ(host.finalize(), 0);
}

TEST_F(WatchdogTest, AHungFileSyncProcessIsGivenTwiceTheToleranceAtEachCrossingAndKeptRunning) {
  // Set ahead of the start-up that spawns the process, so that the first ping already goes
  // unanswered.
  setMode(tidewell, "hang");
  // Beside each ping: how many crossings the watchdog had found so far.
  std::mutex mutex;
  // The handler below adds to this on a thread of the host while the test reads it, so both sides
  // take the mutex.
  std::vector<std::size_t> crossingsAtPing;
  // Counted among the lines logged before the library sent the ping: the host answers it later, on a thread of its
  // own, when the watchdog may have moved on.
  host.respond(kFileSyncPing, [&](const HostMessage& message) {
    const auto lines = host.logLines();
    // The position is capped at the size of this copy of the log, so that the iterator cannot pass
    // its end.
    const auto before = lines.begin() + static_cast<std::ptrdiff_t>(std::min(message.linesLoggedBefore, lines.size()));
    const auto crossings = static_cast<std::size_t>(std::count_if(lines.begin(), before, [](const auto& line) {
      return line.component == "TidewellHandler" && line.text == "Inside OnProcessPingMissThresholdReached";
    }));
    {
      // Held for the insertion only, so that the test can read the list while the broker works out
      // its answer.
      const std::lock_guard lock(mutex);
      crossingsAtPing.push_back(crossings);
    }
    // The broker still decides the answer; the handler only records.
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
  // Ping 1 saw no crossing, pings 2 and 3 saw one, and pings 4 to 7 saw two, which makes 1 + 2 + 4
  // = 7. Later pings may have arrived already, so only the first seven are compared.
  EXPECT_EQ(std::vector<std::size_t>(seen.begin(), seen.begin() + 7), (std::vector<std::size_t>{0, 1, 1, 2, 2, 2, 2}));
  // A process that hangs but still exists keeps its pid and gets no quit request, unlike the
  // killed one in the test before.
  EXPECT_EQ(pids(kTidewell), std::vector<std::int64_t>{hung});
  EXPECT_EQ(routed("TIDEWELL", kShutdown), 0U);
  EXPECT_EQ(count("tidewellTerminated"), 0U);
  EXPECT_EQ(launches("TIDEWELL"), 1U);
  ASSERT_EQ(host.finalize(), 0);
}

TEST_F(WatchdogTest, AnUpdateOfTheFileSyncComponentStopsItUnpingedAndStartsANewOneWithTheCompletionToast) {
  // The toast is recognised further down by this text, so it has to be in place before the update
  // completes.
  host.setLocalizedString("$$$/Dunmore/AsyncUpdateCompleteMessage", "Files is up to date");
  startUp();
  const std::int64_t old = soleInstance(kTidewell);
  ASSERT_NE(old, 0);
  ASSERT_TRUE(host.waitForMessage("tidewellLaunched"));
  ASSERT_TRUE(eventually([&] { return answered("TIDEWELL", kFileSyncPong) >= 1; }));
  // Sends one deployment event and waits for the broker's deliveries to finish, so that the test
  // then looks at their effects. An empty progress leaves that element out.
  const auto deploy = [&](const std::string& type, const std::string& progress) {
    HostMessage event;
    event.sourceID = "TESSEL";
    event.sourceVersion = "1.0";
    event.message = kDeploymentEvent;
    event.xmlData = XmlBuilder("message")
                        .add("eventType", type)
                        .add("productCode", "TIDEWELL")
                        .add("productVersion", "3.2")
                        .addUnlessEmpty("progress", progress)
                        .str();
    host.broker().sendToLibrary(event);
    ASSERT_TRUE(host.broker().drain(30s));
  };
  // What the library broadcast of the update, as "type" or "type:progress".
  const auto broadcasts = [&] {
    std::vector<std::string> found;
    for (const HostMessage& message : host.broker().inbox("Broadcast")) {
      if (message.message != kDeploymentEvent) continue;
      const XmlReader event(message.xmlData);
      std::string text = event.text("/message/eventType");
      // A progress of 40 gives "Progress:40"; an event without the element gives its bare type,
      // such as "End".
      if (const auto progress = event.find("/message/progress")) text += ":" + *progress;
      found.push_back(text);
    }
    return found;
  };

  deploy("Update-Start", "40");
  const auto request = host.broker().waitForDelivery("TIDEWELL", kShutdown);
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(XmlReader(request->xmlData).text("/message/reason"), "update");
  EXPECT_TRUE(eventually([&] { return pids(kTidewell).empty(); })) << "it acknowledged and quit";
  EXPECT_EQ(broadcasts(), std::vector<std::string>{"Progress:40"});
  // Several companion pings pass, and not one of them goes to the file-sync process meanwhile.
  const std::size_t fileSyncPings = routed("TIDEWELL", kFileSyncPing);
  // The companion is still being watched, so its pings serve as the clock: three more of them show
  // that there was time to ping the other process.
  const std::size_t companionPings = routed("Pelto", kCompanionPing);
  ASSERT_TRUE(eventually([&] { return routed("Pelto", kCompanionPing) >= companionPings + 3; }));
  EXPECT_EQ(routed("TIDEWELL", kFileSyncPing), fileSyncPings);
  // None before the closing event, so the single one counted below comes after it.
  EXPECT_EQ(count("InitSyncWorkflow"), 0U);

  deploy("Update", "");
  const std::int64_t fresh = soleInstance(kTidewell);
  EXPECT_NE(fresh, 0);
  EXPECT_NE(fresh, old);
  EXPECT_EQ(broadcasts(), (std::vector<std::string>{"Progress:40", "End"}));
  EXPECT_EQ(count("InitSyncWorkflow"), 1U);
  EXPECT_TRUE(std::ranges::any_of(host.trayRequests(), [](const HostMessage& request) {
    return request.xmlData.find("Files is up to date") != std::string::npos;
  })) << "no completion toast";
  // The new process is watched again.
  const std::size_t answers = answered("TIDEWELL", kFileSyncPong);
  EXPECT_TRUE(eventually([&] { return answered("TIDEWELL", kFileSyncPong) > answers; }));
  // Still the one request from the start of the update: bringing up the new process adds no other.
  EXPECT_EQ(routed("TIDEWELL", kShutdown), 1U);
  ASSERT_EQ(host.finalize(), 0);
}

TEST_F(WatchdogTest, FinalizeEndsTheWaitForAFileSyncProcessThatNeverAcknowledgesItsUpdate) {
  // At the real clock speed the process is waited for over a hundred seconds before it is killed.
  sandbox.setSettingJson("clockSpeed", "1");
  setMode(tidewell, "ignore-quit");
  // Taken before the library starts, so that the comparison at the end covers the threads begun
  // since.
  const int threadsBefore = threadCount();
  startUp();
  ASSERT_NE(soleInstance(kTidewell), 0);
  ASSERT_TRUE(host.waitForMessage("tidewellLaunched", 30s));

  HostMessage event;
  event.sourceID = "TESSEL";
  event.sourceVersion = "1.0";
  event.message = kDeploymentEvent;
  event.xmlData = XmlBuilder("message")
                      .add("eventType", "Update-Start")
                      .add("productCode", "TIDEWELL")
                      .add("productVersion", "3.2")
                      .add("progress", "10")
                      .str();
  host.broker().sendToLibrary(event);
  // Finalize may be called only once the quit request is out; otherwise it might run before there
  // is a wait to end.
  ASSERT_TRUE(host.broker().waitForDelivery("TIDEWELL", kShutdown, 30s).has_value()) << "no quit was asked for";
  // The broker's delivery is over: the wait goes on without the host's thread.
  EXPECT_TRUE(host.broker().drain(10s));

  // The margin is five seconds against a wait of over a hundred, so finalize cannot pass by
  // sitting the wait out.
  EXPECT_LT(finalizeWhileStalled(host, "an update's quit that is never acknowledged"), kStalledFinalizeMargin);
  // The siblings outlive the library, and so do the link's threads that serve them: they go with the siblings.
  for (const char* name : {kTidewell, kPelto}) {
    // The file-sync process ignores requests to quit, so the siblings are killed outright.
    for (const std::int64_t pid : pids(name)) ::kill(static_cast<pid_t>(pid), SIGKILL);
  }
  // At most the earlier count, not exactly it, since threads that ran before the start may have
  // ended too.
  EXPECT_TRUE(eventually([&] { return threadCount() <= threadsBefore; }))
      << threadCount() << " threads, " << threadsBefore << " before";
}

}  // namespace
