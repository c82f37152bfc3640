#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <future>
#include <string>
#include <vector>

#include "platform/strings/StringUtils.h"
#include "platform/xml/XmlReader.h"
#include "standins/identity/IdentityService.h"
#include "standins/services/ContextService.h"
#include "tests/e2e/Interleavings.h"
#include "tests/e2e/SiblingsHost.h"
#include "tests/e2e/StalledFinalize.h"

using standins::ContextService;
using standins::HostMessage;
using standins::IdentityExtension;

namespace {

constexpr const char* kGrant = "sync.in.request.auth.grant";
constexpr const char* kShutdown = "sync.in.request.app.shutdown";
constexpr const char* kStartedUp = "any.moriv.app.StartedUp";

/// Both siblings installed, and a user signing in with the identity and context services on loopback.
class SignedInSiblingsTest : public SiblingsHostTest {
protected:
  SignedInSiblingsTest() : identity(sandbox.root()), contextService(identity.authority()) {
    identity.useFrom(sandbox);
    contextService.useFrom(sandbox);
  }

  /// Returns once the load workflow has told the siblings about the user.
  void signIn() {
    ASSERT_EQ(host.initialize(), 0);
    host.identity().storeSignedInUser({});
    host.send(HostMessage::toLibrary("BeginWorkflow", "<container/>"));
    ASSERT_TRUE(host.broker().waitForDelivery("Broadcast", "any.moriv.app.SignedIn", 30s).has_value());
  }

  /// Where each message of these names stands among all that the host was sent, in order.
  std::vector<std::string> trail(std::size_t from, std::initializer_list<std::string> names) const {
    std::vector<std::string> found;
    const auto received = host.received();
    for (std::size_t i = from; i < received.size(); ++i) {
      if (std::ranges::find(names, received[i].message) != names.end()) found.push_back(received[i].message);
    }
    return found;
  }

  /// Signs in with a file-sync process that hangs, and waits for the watchdog to give it up. At the real speed the
  /// watchdog gives it a hundred seconds to acknowledge its quit, inside the timers' pass and holding their lock and
  /// its own; each message sent here takes the timers' lock on a host thread (a sign-out is answered at once, its work
  /// waiting for the same lock on a thread of the library's). Returns those calls, all but the sign-out checked to
  /// wait for the watchdog.
  std::vector<std::future<standins::HostReply>> stallQuitWait() {
    std::vector<std::future<standins::HostReply>> queued;
    contextService.setFeatures(ContextService::featureResponse(
        {{"com.norvu.tamsel.orrin.v1.syncProcessHeartBeat", "ENABLED",
          "<prefs><pingInterval>1000</pingInterval><pingMissThresholdCount>1</pingMissThresholdCount>"
          "<maxExponentialBackoff>1</maxExponentialBackoff></prefs>"}}));
    setMode(tidewell, "hang");
    signIn();
    if (HasFatalFailure()) return queued;
    EXPECT_NE(soleInstance(kTidewell), 0);
    EXPECT_TRUE(host.broker().waitForDelivery("TIDEWELL", kShutdown, 30s).has_value())
        << "the process was never given up";
    for (const char* name :
         {"OnHeaderAlertClick", "OnTopStatusBarInstallClicked", "OnPri1InstallErrorCancel", "ForceCFU", "SignOut"}) {
      queued.push_back(
          std::async(std::launch::async, [this, name] { return host.send(HostMessage::toLibrary(name)); }));
    }
    for (std::size_t i = 0; i + 1 < queued.size(); ++i) {
      EXPECT_EQ(queued[i].wait_for(500ms), std::future_status::timeout) << i << " did not wait for the watchdog";
    }
    return queued;
  }

  void expectNoTokenLogged() const {
    const std::string token = IdentityExtension::User{}.accessToken;
    for (const auto& line : host.logLines()) EXPECT_EQ(line.text.find(token), std::string::npos) << line.text;
  }

  standins::IdentityService identity;
  ContextService contextService;
};

TEST_F(SignedInSiblingsTest, AFileSyncProcessStartingWhileSignedInGetsOneGrantThenItsLaunchIsAnnounced) {
  signIn();
  for (const char* mode : {"answer", "no-startup"}) {
    SCOPED_TRACE(mode);
    // The process that the watchdog starts next reports its start-up, or only answers the pings.
    setMode(tidewell, mode);
    const std::int64_t old = soleInstance(kTidewell);
    ASSERT_NE(old, 0);
    const std::size_t from = host.received().size();
    const std::size_t launched = trail(0, {"tidewellLaunched"}).size();
    ASSERT_EQ(::kill(static_cast<pid_t>(old), SIGKILL), 0);
    const bool relaunched = host.waitForMessage("tidewellLaunched", 30s, launched + 1).has_value();
    if (!relaunched) {
      // What the watchdog and the handler did meanwhile, and what went to the host.
      for (const auto& line : host.logLines())
        std::fprintf(stderr, "%s: %s\n", line.component.c_str(), line.text.c_str());
      for (const auto& sent : host.received())
        std::fprintf(stderr, "sent %s to %s\n", sent.message.c_str(), sent.targetID.c_str());
    }
    ASSERT_TRUE(relaunched);
    ASSERT_TRUE(eventually([&] { return !trail(from, {kStartedUp}).empty(); }));

    // Each start-up gets one grant, then its launch is announced. A process slow to start on a busy machine may be
    // given up and started once more by the watchdog meanwhile: that start-up is told the same way, and the one
    // under way when we look is left out.
    std::vector<std::string> road = trail(from, {kGrant, "tidewellLaunched", kStartedUp});
    road.erase(std::find(road.rbegin(), road.rend(), kStartedUp).base(), road.end());
    ASSERT_FALSE(road.empty());
    std::vector<std::string> each;
    for (std::size_t start = 0; start < road.size(); start += 3)
      each.insert(each.end(), {kGrant, "tidewellLaunched", kStartedUp});
    EXPECT_EQ(road, each);
    std::optional<HostMessage> grant;
    for (const HostMessage& message : host.received()) {
      if (message.message == kGrant) grant = message;
    }
    ASSERT_TRUE(grant.has_value());
    EXPECT_EQ(grant->targetID, "TIDEWELL");
    EXPECT_FALSE(grant->enableLog);
    const XmlReader payload(grant->xmlData);
    EXPECT_EQ(payload.text("/message/accesstoken"), IdentityExtension::User{}.accessToken);
    std::string profile;
    const std::string encoded = payload.text("/message/tollanprofile");
    ASSERT_TRUE(StringUtils::DecodeBase64Data(encoded.c_str(), static_cast<int>(encoded.size()), profile));
    EXPECT_EQ(profile, IdentityExtension::profileJson(IdentityExtension::User{}));
  }
  expectNoTokenLogged();
  ASSERT_EQ(host.finalize(), 0);
}

TEST_F(SignedInSiblingsTest, AHungFileSyncProcessIsKilledAndStartedAgainOnlyOnceItsDoubledToleranceRanOut) {
  // One miss tolerated, at most twice: the second crossing relaunches.
  contextService.setFeatures(ContextService::featureResponse(
      {{"com.norvu.tamsel.orrin.v1.syncProcessHeartBeat", "ENABLED",
        "<prefs><pingInterval>5000</pingInterval><pingMissThresholdCount>1</pingMissThresholdCount>"
        "<maxExponentialBackoff>2</maxExponentialBackoff></prefs>"}}));
  setMode(tidewell, "hang");
  signIn();
  const std::int64_t hung = soleInstance(kTidewell);
  ASSERT_NE(hung, 0);
  setMode(tidewell, "answer");  // for the one started next

  const auto request = host.broker().waitForDelivery("TIDEWELL", kShutdown, 30s);
  ASSERT_TRUE(request.has_value()) << "the hung process was never given up";
  EXPECT_EQ(XmlReader(request->xmlData).text("/message/reason"), "quit");
  ASSERT_TRUE(host.waitForMessage("tidewellTerminated", 30s).has_value());
  // It ignored the request, so it was killed once the wait ran out, and another started.
  EXPECT_TRUE(eventually([&] {
    const auto running = pids(kTidewell);
    return running.size() == 1 && running.front() != hung;
  }));
  EXPECT_TRUE(host.waitForMessage("tidewellLaunched", 30s).has_value());

  // Each ping and shutdown request, with how many crossings the watchdog had found when it sent it: the log lines
  // that the library had sent the host by then tell, whenever the host answered it. (Messages first: the log only
  // grows.)
  std::vector<standins::HostMessage> sent;
  for (const standins::HostMessage& message : host.received()) {
    if (message.message == "sync.in.request.app.ping" || message.message == kShutdown) sent.push_back(message);
  }
  // The feature's parameters reach the watchdog either way round: they change those of the registered process and
  // start its count afresh, or the registration that comes after them takes them.
  const std::vector<standins::HostLogLine> lines = host.logLines();
  const auto logged = [&](const std::string& text) {
    return std::ranges::any_of(lines, [&](const auto& line) { return line.text == text; });
  };
  EXPECT_TRUE(logged("Inside updatePingParameters | Process:Tidewell PingInterval(15000->5000) ThresholdMiss(1->1) "
                     "MaxExponentialBackoff(128->2)") ||
              logged("Inside updatePingParameters | No process registered"));
  const auto isCrossing = [](const standins::HostLogLine& line) {
    return line.component == "TidewellHandler" && line.text == "Inside OnProcessPingMissThresholdReached";
  };
  const auto isReset = [](const standins::HostLogLine& line) {
    return line.text == "Inside updatePingParameters | Process:Tidewell Resetting pingMiss and exponentialBackoff";
  };

  const auto firstShutdown = std::ranges::find(sent, std::string(kShutdown), &standins::HostMessage::message);
  ASSERT_NE(firstShutdown, sent.end());
  std::size_t from = 0;  // the first log line under the feature's parameters
  for (std::size_t i = 0; i < firstShutdown->linesLoggedBefore; ++i) {
    if (isReset(lines[i])) from = i + 1;
  }
  // Only those sent under the feature's parameters count.
  std::vector<std::pair<std::string, std::size_t>> seen;
  for (const standins::HostMessage& message : sent) {
    if (message.linesLoggedBefore < from) continue;
    const auto upTo = lines.begin() + static_cast<std::ptrdiff_t>(message.linesLoggedBefore);
    seen.emplace_back(message.message, static_cast<std::size_t>(std::count_if(
                                           lines.begin() + static_cast<std::ptrdiff_t>(from), upTo, isCrossing)));
  }

  const auto shutdown = std::ranges::find(seen, std::string(kShutdown), &std::pair<std::string, std::size_t>::first);
  ASSERT_NE(shutdown, seen.end());
  ASSERT_GE(shutdown - seen.begin(), 3);
  // The first crossing only doubled the tolerance: two pings went out between the two.
  const std::size_t relaunchAt = shutdown->second;
  EXPECT_EQ(relaunchAt, 2U);
  EXPECT_EQ(std::prev(shutdown, 1)->second, relaunchAt - 1);
  EXPECT_EQ(std::prev(shutdown, 2)->second, relaunchAt - 1);
  EXPECT_LT(std::prev(shutdown, 3)->second, relaunchAt - 1);
  // One request for the crossing that relaunched. The new process is counted afresh from its launch on, and one
  // that is slow to start may be given up in turn: that is a later crossing's request.
  EXPECT_EQ(std::ranges::count(seen, std::pair<std::string, std::size_t>(kShutdown, relaunchAt)), 1);
  ASSERT_EQ(host.finalize(), 0);
}

TEST_F(SignedInSiblingsTest, FinalizeEndsTheWatchdogsQuitWaitForAHungFileSyncProcessAndTheCallsQueuedBehindIt) {
  sandbox.setSettingJson("clockSpeed", "1");
  const std::vector<std::future<standins::HostReply>> queued = stallQuitWait();
  ASSERT_FALSE(HasFatalFailure());

  EXPECT_TRUE(libraryFinalizesWhileStalled(host, "a hung file-sync process given up by the watchdog, calls behind it"));
  for (const auto& call : queued) EXPECT_EQ(call.wait_for(kStalledFinalizeMargin), std::future_status::ready);
  // The stop came inside the wait: the process is neither killed nor followed by another.
  EXPECT_EQ(launches("TIDEWELL"), 1U);
  EXPECT_EQ(host.finalize(), 0);
}

TEST_F(SignedInSiblingsTest, RandomSendersFinalizeAndInitializeWhileTheWatchdogWaitsForAHungFileSyncProcessToQuit) {
  sandbox.setSettingJson("clockSpeed", "1");
  // The companion process, started at sign-in, outlives the library unless a quit or an update ended it, and so does
  // the hung process, which the stop spared inside its quit wait: the link's threads that serve them stay.
  Interleaving interleaving(host, [&] { return link.servingThreads(); });
  std::vector<std::future<standins::HostReply>> queued;
  const auto ended = [&] {
    for (const auto& call : queued) EXPECT_EQ(call.wait_for(kStalledFinalizeMargin), std::future_status::ready);
    for (const char* name : {kTidewell, kPelto}) {
      for (const std::int64_t pid : pids(name)) ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
    EXPECT_TRUE(eventually([&] { return link.servingThreads() == 0; }));
  };
  const auto longest = interleaving.runAll(
      4000, interleavings(1), [&] { queued = stallQuitWait(); },
      [&] { return queued.front().wait_for(0s) == std::future_status::timeout; }, ended);
  ended();
  addFinalizeFigure("random interleavings, a hung file-sync process given up by the watchdog", longest);
}

}  // namespace
