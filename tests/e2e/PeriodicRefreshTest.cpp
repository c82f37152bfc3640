#include <algorithm>
#include <atomic>
#include <cstdint>
#include <future>
#include <string>
#include <vector>

#include "platform/xml/XmlBuilder.h"
#include "platform/xml/XmlReader.h"
#include "standins/services/ContextService.h"
#include "tests/e2e/Interleavings.h"
#include "tests/e2e/SignedInHost.h"
#include "tests/e2e/StalledFinalize.h"
#include "tests/e2e/ThreadCount.h"

using standins::ContextService;
using standins::HostMessage;
using standins::HostPanel;

namespace {

constexpr const char* kPanel = "AppsPanel_BL";

/// A signed-in user with one tab panel, a local configuration that asks for a panel refresh every five seconds,
/// and an IT administrator who has turned self-update off, so that the daily workflow checks no version.
class PeriodicRefreshTest : public SignedInHostTest {
protected:
  PeriodicRefreshTest() {
    contextService.useFrom(sandbox);
    const std::string config = sandbox.writeFile(
        "config/ZetConfig.xml",
        R"(<ZetConfig><config><namespace name="tessel.container"><property name="refreshInterval">5000</property>)"
        "</namespace></config></ZetConfig>");
    host.setLocalConfigPath(XmlBuilder("result").add("output", config).str());
    sandbox.writeFile("Library/Application Support/Norvu/Tamsel/Configs/ServiceConfig.xml",
                      "<config><feature><name>SelfUpdate</name><enabled>false</enabled></feature></config>");
    host.addPanel(HostPanel{.name = "AppsPanel"});
    host.respond("canQuit", [this](const HostMessage&) {
      return std::string(panelBusy ? "<response><canQuit>0</canQuit></response>" : "");
    });
  }
  ~PeriodicRefreshTest() override {
    // The interval is the library's own global: the next test must find the default.
    if (auto* interval = static_cast<std::uint64_t*>(host.symbol("timeBwTwoPanelRefreshMessages"))) *interval = 1800000;
  }

  /// Whether `message` is `name` to `target` (a target id, or "Core").
  static bool isTo(const HostMessage& message, const std::string& name, const std::string& target) {
    return message.message == name && (target == "Core" ? message.targetType == "Core" : message.targetID == target);
  }
  /// The messages of this name that went to `target`, in order.
  std::vector<HostMessage> sentTo(const std::string& name, const std::string& target) const {
    std::vector<HostMessage> found;
    for (const HostMessage& message : host.received())
      if (isTo(message, name, target)) found.push_back(message);
    return found;
  }
  /// Where the first of them stands among all that the host was sent; the count of those if none.
  std::size_t firstPosition(const std::string& name, const std::string& target) const {
    const std::vector<HostMessage> received = host.received();
    return static_cast<std::size_t>(
        std::ranges::find_if(received, [&](const HostMessage& message) { return isTo(message, name, target); }) -
        received.begin());
  }
  /// Waits until `count` messages of this name have gone to `target`.
  bool waitForSent(const std::string& name, const std::string& target, std::size_t count) const {
    return eventually([&] { return sentTo(name, target).size() >= count; });
  }

  std::size_t fetches() const { return contextService.requests(ContextService::kFeaturesPath).size(); }

  /// Signs in and has the daily workflow's fetch meet a silent context service. At the real speed the fetch waits
  /// many minutes, inside the timers' pass and holding their lock; each message sent here takes that lock on a host
  /// thread. Returns those calls, the first of them checked to wait for the pass.
  std::vector<std::future<standins::HostReply>> stallDailyFetch() {
    std::vector<std::future<standins::HostReply>> queued;
    signIn();
    if (HasFatalFailure()) return queued;
    EXPECT_TRUE(waitForCommandLineToItself()) << "the daily context refresh is registered just before";
    const std::size_t before = fetches();
    contextService.setFeaturesSilent(true);
    EXPECT_EQ(host.send(HostMessage::toLibrary("ForceCFU")).text, "true");
    EXPECT_TRUE(eventually([&] { return fetches() > before; })) << "the daily workflow never fetched";
    for (const char* name : {"OnHeaderAlertClick", "ForceCFU", "SignOut"}) {
      queued.push_back(
          std::async(std::launch::async, [this, name] { return host.send(HostMessage::toLibrary(name)); }));
    }
    EXPECT_EQ(queued.front().wait_for(500ms), std::future_status::timeout) << "the call did not wait for the pass";
    return queued;
  }

  ContextService contextService{service.authority()};
  std::atomic<bool> panelBusy = false;
};

TEST_F(PeriodicRefreshTest, EveryFiveSecondsTheComponentsAreToldToRefreshWithTheIntervalInSeconds) {
  signIn();
  ASSERT_TRUE(waitForSent("PeriodicRefresh", kPanel, 2)) << "the refresh does not come again";
  for (const char* target : {"Core", kPanel}) {
    const auto refresh = sentTo("PeriodicRefresh", target).front();
    EXPECT_TRUE(refresh.isAsync) << target;
    EXPECT_EQ(XmlReader(refresh.xmlData).text("/AutoRefresh/@refreshDuration"), "5") << target;
  }
  ASSERT_TRUE(waitForSent("PeriodicRefresh", "YarrowContainer_Native", 1));
  const auto native = sentTo("PeriodicRefresh", "YarrowContainer_Native").front();
  EXPECT_TRUE(native.isAsync);
  EXPECT_EQ(native.xmlData, "");
  ASSERT_EQ(host.finalize(), 0);
}

TEST_F(PeriodicRefreshTest, AForcedCheckWaitsForABusyPanelThenFetchesAndRunsTheDailyWorkflowAsManual) {
  signIn();
  ASSERT_TRUE(waitForCommandLineToItself()) << "the daily context refresh is registered just before";
  const std::size_t before = fetches();
  ASSERT_GE(before, 1U) << "sign-in fetches the user context";
  const std::size_t guidsBefore = sentTo("SetPersonGuid", "ZetPrefs_CoreExt").size();

  // A panel at work: the check is put off, and the web UI hears at once that there is nothing to wait for.
  panelBusy = true;
  EXPECT_EQ(host.send(HostMessage::toLibrary("ForceCFU")).text, "true");
  ASSERT_TRUE(waitForSent("CFUComplete", "YarrowContainer_JS", 1));
  EXPECT_EQ(fetches(), before);
  EXPECT_TRUE(sentTo("Start24HrWorkflow", "YarrowContainer_JS").empty());
  // Each further pass while the panel works is put off again, without telling the web UI a second time.
  const auto busyPasses = [&] {
    return std::ranges::count_if(host.logLines(), [](const standins::HostLogLine& line) {
      return line.text == "handlePeriodicContextDataFetch: Some activity is running on some panel.";
    });
  };
  ASSERT_TRUE(eventually([&] { return busyPasses() >= 2; }));
  EXPECT_EQ(sentTo("CFUComplete", "YarrowContainer_JS").size(), 1U);
  const HostMessage early = sentTo("CFUComplete", "YarrowContainer_JS").front();
  EXPECT_EQ(early.xmlData, "");
  EXPECT_FALSE(early.mainThread);

  // Once the panel is done, the retry runs the whole workflow, still as the manual check.
  panelBusy = false;
  ASSERT_TRUE(waitForSent("CFUComplete", "YarrowContainer_JS", 2)) << "the forced check never completed";
  EXPECT_EQ(fetches(), before + 1);
  const auto toUI = sentTo("Start24HrWorkflow", "YarrowContainer_JS");
  ASSERT_EQ(toUI.size(), 1U);
  EXPECT_EQ(toUI[0].xmlData, "Manual");
  for (const char* target : {"Core", kPanel}) {
    const auto broadcast = sentTo("Start24HrWorkflow", target);
    ASSERT_EQ(broadcast.size(), 1U) << target;
    EXPECT_EQ(broadcast[0].xmlData, "Manual") << target;
    EXPECT_TRUE(broadcast[0].isAsync) << target;
  }
  EXPECT_TRUE(host.logged("to parse features from source: cfu-workflow"));
  EXPECT_EQ(sentTo("SetPersonGuid", "ZetPrefs_CoreExt").size(), guidsBefore + 1) << "the GUIDs are pushed again";

  // The start notices go to all components before the web UI, and the completion comes last.
  const auto received = host.received();
  const auto completion = std::ranges::find_if(
      received.rbegin(), received.rend(), [](const HostMessage& message) { return message.message == "CFUComplete"; });
  EXPECT_LT(firstPosition("Start24HrWorkflow", "Core"), firstPosition("Start24HrWorkflow", "YarrowContainer_JS"));
  EXPECT_LT(firstPosition("Start24HrWorkflow", "YarrowContainer_JS"),
            static_cast<std::size_t>(received.rend() - completion - 1));
  ASSERT_EQ(host.finalize(), 0);
}

TEST_F(PeriodicRefreshTest, FinalizeEndsADailyFetchFromASilentServiceAndTheCallsQueuedBehindItsTimerPass) {
  sandbox.setSettingJson("clockSpeed", "1");
  const std::vector<std::future<standins::HostReply>> queued = stallDailyFetch();
  ASSERT_FALSE(HasFatalFailure());

  EXPECT_LT(finalizeWhileStalled(host, "a daily fetch from a silent service, calls behind its timer pass"),
            kStalledFinalizeMargin);
  for (const auto& call : queued) EXPECT_EQ(call.wait_for(kStalledFinalizeMargin), std::future_status::ready);
}

TEST_F(PeriodicRefreshTest, RandomSendersFinalizeAndInitializeWhileADailyFetchWaitsForASilentService) {
  sandbox.setSettingJson("clockSpeed", "1");
  Interleaving interleaving(host);
  std::vector<std::future<standins::HostReply>> queued;
  const auto ended = [&] {
    for (const auto& call : queued) EXPECT_EQ(call.wait_for(kStalledFinalizeMargin), std::future_status::ready);
    // The next sign-in fetches the features before it completes.
    contextService.setFeaturesSilent(false);
  };
  const auto longest = interleaving.runAll(
      3000, interleavings(1), [&] { queued = stallDailyFetch(); },
      [&] { return queued.front().wait_for(0s) == std::future_status::timeout; }, ended);
  ended();
  addFinalizeFigure("random interleavings, a daily fetch from a silent service", longest);
}

TEST_F(PeriodicRefreshTest, FinalizeEndsTheDailyWaitForTheFeatureFlagFrameworkAndTheCallsQueuedBehindIt) {
  // At the real speed the daily workflow waits twenty seconds for flags that the framework says are on their way,
  // inside the timers' pass and holding the flags' lock: a refresh of the flags takes that lock on a host thread,
  // a click on the header alert the timers' lock.
  sandbox.setSettingJson("clockSpeed", "1");
  contextService.setFeatures(
      ContextService::featureResponse({{"com.norvu.tamsel.orrin.v1.useTarnbyViaDovan", "DISABLED", ""}}));
  const std::string framework = sandbox.install("Ledgerline", "Library/Frameworks/Ledgerline.framework/Ledgerline");
  const std::string fixture = framework.substr(0, framework.rfind('/')) + "/fixture.xml";
  // The sign-in goes on without flags; the daily workflow is told that they are coming, and they never come.
  sandbox.writeFile(fixture, "<Ledgerline><init>4</init></Ledgerline>");
  signIn();
  ASSERT_TRUE(waitForCommandLineToItself()) << "the daily context refresh is registered just before";
  sandbox.writeFile(fixture, "<Ledgerline><init>1</init></Ledgerline>");
  EXPECT_EQ(host.send(HostMessage::toLibrary("ForceCFU")).text, "true");
  ASSERT_TRUE(eventually([&] { return host.logged("TarnbyInit returned status 1"); })) << "no flags were asked for";
  std::vector<std::future<standins::HostReply>> queued;
  for (const char* name : {"refreshTarnbyData", "OnHeaderAlertClick"}) {
    queued.push_back(std::async(std::launch::async, [this, name] { return host.send(HostMessage::toLibrary(name)); }));
  }
  for (auto& call : queued) {
    ASSERT_EQ(call.wait_for(500ms), std::future_status::timeout) << "a call did not wait for the daily workflow";
  }

  EXPECT_TRUE(libraryFinalizesWhileStalled(host, "a daily wait for feature flags that never come, calls behind it"));
  for (auto& call : queued) EXPECT_EQ(call.wait_for(kStalledFinalizeMargin), std::future_status::ready);
}

TEST_F(PeriodicRefreshTest, FinalizeEndsADailyFetchWaitingForTheAnswerToItsResentRequestAndTheFetchQueuedBehindIt) {
  // The service asks for NTLM proxy credentials and then stays silent: at the real speed the daily fetch waits a
  // minute for the answer to its resent request, holding the process-wide NTLM section, which a fetch that the host
  // asks for needs as soon as it meets the same request for credentials.
  sandbox.setSettingJson("clockSpeed", "1");
  signIn();
  ASSERT_TRUE(waitForCommandLineToItself()) << "the daily context refresh is registered just before";
  host.send(HostMessage::toLibrary("ProxyDataBroadcast",
                                   "<proxy-preferences><proxy-user>corp\\ann</proxy-user><proxy-password>pw-9"
                                   "</proxy-password><fSaveProxyCredentials>FALSE</fSaveProxyCredentials>"
                                   "</proxy-preferences>"));
  const standins::HttpReply wantsCredentials{.status = 407, .headers = {{"Proxy-Authenticate", "NTLM"}}};
  contextService.server().script(
      "GET", ContextService::kFeaturesPath,
      {wantsCredentials, standins::HttpReply{.fault = standins::HttpReply::Fault::Silent}, wantsCredentials});
  const std::size_t before = fetches();
  EXPECT_EQ(host.send(HostMessage::toLibrary("ForceCFU")).text, "true");
  ASSERT_TRUE(eventually([&] { return fetches() >= before + 2; })) << "the daily fetch was never resent";
  auto fetch = std::async(std::launch::async,
                          [this] { return host.send(HostMessage::toLibrary("FetchUserContextFromServer")); });
  ASSERT_TRUE(eventually([&] { return fetches() >= before + 3; })) << "the host's fetch never went out";
  ASSERT_EQ(fetch.wait_for(500ms), std::future_status::timeout) << "the host's fetch did not wait for the section";

  EXPECT_TRUE(libraryFinalizesWhileStalled(host, "a resent daily fetch that is never answered, a fetch behind it"));
  EXPECT_EQ(fetch.wait_for(kStalledFinalizeMargin), std::future_status::ready);
}

}  // namespace
