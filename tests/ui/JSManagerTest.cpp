/*
 * Runs the JSManager state machine against a fake host that plays both the view host and the page.
 * A request such as onInitWorkflow leads to "CreateView", whose scripted reply feeds load events
 * back through deliver; the machine then rests in WAIT_FOR_SIGNIN until signIn lets it send the
 * configuration and end in NIL. It works on its own thread, so tests poll for a state or a message
 * count after a request. Setting `silent` withholds the page's events, so a test can send them
 * itself, let a wait run out or shut down during one.
 */
#include <atomic>
#include <future>
#include <thread>
#include <tuple>

#include "core/MessageObject.h"
#include "os/WindowServer.h"
#include "platform/files/FileUtils.h"
#include "platform/xml/XmlReader.h"
#include "signin/ContainerMediator.h"
#include "signin/SignInStateMachine.h"
#include "signin/UserProfileData.h"
#include "tests/ui/InProcessHost.h"
#include "ui/JSManager.h"
#include "ui/browser/Browser.h"

namespace {

using testing::ElementsAre;

/// A page that reports its load at once, inside "CreateView", unless told to stay silent; it answers each
/// "InitConfig" the same way.
class JSManagerTest : public InProcessHostTest {
protected:
  JSManagerTest() {
    sandbox.writeFile(standins::kHostPagePath, "<html/>");
    // The events arrive before "CreateView" has returned, on the thread that sent it, so the
    // machine has to accept them while its own call is still open.
    respond("CreateView", [this](const Sent& sent) {
      const std::string id = XmlReader(sent.xmlData).text("/data/instanceID");
      if (!silent) {
        // The two events name their view differently: the host page's load carries the ID in its
        // data and has no source, while the panels' load is identified by its source instance.
        deliver("HostLoadComplete", "<data><instanceID>" + id + "</instanceID></data>", "");
        deliver("PanelsLoadComplete", "", id);
      }
      return "true";
    });
    respond("InitConfig", [this](const Sent& sent) {
      // The answer comes from the view that was addressed, so a configuration sent to a replaced
      // view could not pass for the current one's.
      if (!silent) deliver("InitConfigResponse", "<data/>", sent.targetInstanceID);
      return "true";
    });
  }

  // Hands the event straight to the machine on the calling thread, without passing through the
  // gateway.
  void deliver(const std::string& name, const std::string& xml, const std::string& sourceInstance) {
    MessageObject message;
    message.message = name;
    message.xmlData = xml;
    message.sourceInstanceID = sourceInstance;
    machine().onBrowserMessage(message);
  }

  JSManager& machine() { return *context->getJSManager(); }

  /// The sign-in as the sign-in machine reports it: its state first, then the event.
  void signIn(SignInStateMachine::SignInStates state = SignInStateMachine::SIGNED_IN_STATE) {
    // The event carries no state of its own, so the state must be in place before it is raised;
    // otherwise the machine would judge the sign-in by the old one.
    context->getSignInStateMachineObj()->changeState(state, SignInStateMachine::VOID_WORKFLOW,
                                                     SignInStateMachine::VOID_ERROR_STATE);
    machine().onSignInCompleteEvent();
  }

  bool reaches(JSManager::BrowserManagerState state) {
    // Polling sees the state only at intervals, so this suits states in which the machine rests.
    // It also succeeds at once if the machine has not yet left that state from an earlier request.
    return eventually([&] { return machine().getState() == state; });
  }

  std::string viewId(std::size_t index) {
    const auto created = host.sent("CreateView");
    // An index past the end gives an empty ID, which also covers a count of zero from which one
    // was subtracted.
    return index < created.size() ? XmlReader(created[index].xmlData).text("/data/instanceID") : "";
  }

  /// The attributes of the first status event with this sub code, as name=value in the order they were sent.
  std::vector<std::string> statusAttributes(const std::string& subCode) {
    // Without a matching event the result is empty, which tests use to show that no such event was
    // sent.
    for (const auto& sent : host.sent("tessel.analytics.solk.sendEvent")) {
      const XmlReader event(sent.xmlData);
      if (event.text("//eventSubCode") != subCode) continue;
      std::vector<std::string> attributes;
      for (const XmlNode& param : event.nodes("//eventParamData/eventParam"))
        attributes.push_back(param.text("@name") + "=" + param.text());
      return attributes;
    }
    return {};
  }

  // Atomic because tests change it while the replies read it on other threads.
  std::atomic<bool> silent = false;
};

TEST_F(JSManagerTest, TheViewLoadsThenWaitsForSignInThenGetsItsConfiguration) {
  machine().onInitWorkflow();
  ASSERT_TRUE(reaches(JSManager::WAIT_FOR_SIGNIN));
  EXPECT_NE(machine().hostView(), nullptr);
  EXPECT_EQ(count("CreateView"), 1U);
  EXPECT_EQ(count("InitConfig"), 1U) << "the host page's load draws the first configuration";
  EXPECT_EQ(machine().primaryBrowser()->getState(), PANELS_LOAD_COMPLETE);

  // Only a machine that holds or is getting the user's tokens counts as signed in.
  signIn(SignInStateMachine::WAITING_USER_SIGN_IN_RESPONSE);
  // This checks that nothing happens, so there is no condition to poll for; the pause gives the
  // machine time to move on if it were going to.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(machine().getState(), JSManager::WAIT_FOR_SIGNIN);
  signIn(SignInStateMachine::STORING_DEVICE_TOKEN);
  ASSERT_TRUE(reaches(JSManager::NIL));
  // One configuration was drawn by the host page's load, the second by the sign-in.
  EXPECT_EQ(count("InitConfig"), 2U);
  EXPECT_EQ(machine().primaryBrowser()->getState(), CONTAINER_LOAD_COMPLETE);
  EXPECT_THAT(statusAttributes("TESSEL_BROWSER_STATUS_MISC"),
              ElementsAre("Event_Type=Browser_Mode", "Browser_Mode=LOCAL", "Process_Mode=DUNMORE"));

  // Another INIT keeps the view and passes the latched sign-in at once.
  void* window = machine().hostView();
  machine().onInitWorkflow();
  // The state alone would prove nothing, as the machine was already in NIL before the request. The
  // third "InitConfig" shows that the new pass has run.
  ASSERT_TRUE(eventually([&] { return count("InitConfig") == 3U && machine().getState() == JSManager::NIL; }));
  EXPECT_EQ(count("CreateView"), 1U);
  EXPECT_EQ(machine().hostView(), window);

  // Between requests its thread sleeps: one pass of the loop per request, not one after another.
  std::size_t passes = 0;
  // Adds one for each log line that mentions the loop. The bound below is loose, since the exact
  // number of wakes may vary, but a loop that spins would soon exceed it.
  for (const CapturedLog::Line& line : log.lines()) passes += line.text.find("workflow loop") != std::string::npos;
  EXPECT_LT(passes, 10U);
}

TEST_F(JSManagerTest, ARequestDuringTheSignInWaitReturnsAndIsNoSignIn) {
  machine().onInitWorkflow();
  ASSERT_TRUE(reaches(JSManager::WAIT_FOR_SIGNIN));
  const std::string first = viewId(0);

  // The render process died while nobody is signed in: the restart must not wait for the user.
  auto restart = std::async(std::launch::async, [&] { machine().onResetWorkflow(); });
  // The request runs on another thread so that one which waits for the user is reported here as a
  // timeout.
  ASSERT_EQ(restart.wait_for(10s), std::future_status::ready);
  ASSERT_TRUE(eventually([&] { return count("CreateView") == 2U; }));
  ASSERT_TRUE(reaches(JSManager::WAIT_FOR_SIGNIN));
  const auto deleted = host.sent("DeleteView");
  // The view that goes is the one created first, and it is deleted by its own ID.
  ASSERT_EQ(deleted.size(), 1U);
  EXPECT_EQ(XmlReader(deleted[0].xmlData).text("/data/instanceID"), first);
  // The number before the dash counts the browsers of the process, so only its step is this test's.
  const auto number = [](const std::string& id) { return std::stoull(id.substr(0, id.find('-'))); };
  // If the first ID began with 7, the second must begin with 8: the restart makes exactly one new
  // browser.
  EXPECT_EQ(number(viewId(1)), number(first) + 1) << first << " then " << viewId(1);
  EXPECT_EQ(count("InitConfig"), 2U) << "one per host page; no configuration with panel data without a sign-in";

  auto init = std::async(std::launch::async, [&] { machine().onInitWorkflow(); });
  ASSERT_EQ(init.wait_for(10s), std::future_status::ready);
  ASSERT_TRUE(reaches(JSManager::WAIT_FOR_SIGNIN));
  // Unlike the restart, this request keeps the loaded view, so no host page loads and the count
  // stays at two.
  EXPECT_EQ(count("InitConfig"), 2U);
}

TEST_F(JSManagerTest, EventsOfAReplacedViewAreDropped) {
  machine().onInitWorkflow();
  ASSERT_TRUE(reaches(JSManager::WAIT_FOR_SIGNIN));
  const std::string first = viewId(0);
  // Set before the sign-out so that the replacement view reports nothing by itself and stays in
  // VIEW_CREATED for the checks below.
  silent = true;
  machine().onSignOutCompleteEvent();
  ASSERT_TRUE(eventually([&] { return count("CreateView") == 2U; }));
  const std::string second = viewId(1);

  deliver("PanelsLoadComplete", "", first);
  // The source is the new view but the data names the old one. The event is dropped all the same,
  // so the ID in the data decides for a host page's load.
  deliver("HostLoadComplete", "<data><instanceID>" + first + "</instanceID></data>", second);
  EXPECT_EQ(machine().primaryBrowser()->getState(), VIEW_CREATED);
  EXPECT_EQ(machine().getState(), JSManager::LOAD_PRIMARY_BROWSER);

  // The current view's panels are enough to move on, though no host page load was accepted for it.
  deliver("PanelsLoadComplete", "", second);
  ASSERT_TRUE(reaches(JSManager::WAIT_FOR_SIGNIN));
  EXPECT_EQ(machine().primaryBrowser()->getState(), PANELS_LOAD_COMPLETE);
}

TEST_F(JSManagerTest, APageThatNeverReportsItsPanelsTimesOut) {
  silent = true;
  machine().onInitWorkflow();
  // Waits for the view before moving the clock, so that the simulated time is spent on the wait
  // for the panels.
  ASSERT_TRUE(eventually([&] { return count("CreateView") == 1U; }));
  ASSERT_TRUE(advanceUntil([&] { return machine().getState() == JSManager::WAIT_FOR_SIGNIN; }, 1s));
  // The timeout marks the browser as failed, yet the machine goes on to wait for the sign-in.
  EXPECT_EQ(machine().primaryBrowser()->getError(), GENERIC_ERROR);
  EXPECT_THAT(
      statusAttributes("TESSEL_BROWSER_LOAD_ERROR"),
      ElementsAre("Process_Mode=DUNMORE", "Browser_Mode=LOCAL", "Error_Type=wait_error", "Error_Reason=timeout"));

  // After the sign-in the configuration is still made, but a browser in error is sent nothing.
  signIn();
  ASSERT_TRUE(reaches(JSManager::NIL));
  // The silent page never reported its host load, so the early configuration is missing too and
  // the count is zero.
  EXPECT_EQ(count("InitConfig"), 0U);
}

TEST_F(JSManagerTest, ShutdownEndsTheSignInWaitDeletesTheViewAndIsFinal) {
  machine().onInitWorkflow();
  ASSERT_TRUE(reaches(JSManager::WAIT_FOR_SIGNIN));
  machine().onShutdownWorkflow();
  // Checked without polling: the browser is gone by the time the shutdown call returns.
  EXPECT_EQ(machine().primaryBrowser(), nullptr);
  EXPECT_EQ(count("DeleteView"), 1U);
  EXPECT_EQ(count("InitConfig"), 1U) << "no configuration after the shutdown's wake";

  // After the shutdown, further requests start nothing, and a second shutdown returns as well.
  machine().onInitWorkflow();
  machine().onResetWorkflow();
  machine().onShutdownWorkflow();
  EXPECT_EQ(count("CreateView"), 1U);
  EXPECT_EQ(machine().sendMessageToJS("Anything", ""), "Failure");
}

TEST_F(JSManagerTest, ShutdownEndsTheWaitForThePagesAnswerAtOnce) {
  machine().onInitWorkflow();
  ASSERT_TRUE(reaches(JSManager::WAIT_FOR_SIGNIN));
  silent = true;  // the page never answers its configuration
  const unsigned int limit = Browser::initConfigWaitMs;
  // Two minutes is far beyond the five seconds allowed below, so a prompt return must come from
  // the shutdown and not from this limit running out.
  Browser::initConfigWaitMs = 120000;
  // Only a line logged from here on can satisfy the wait below, which shows that the machine has
  // reached the page's answer.
  log.clear();
  signIn();
  ASSERT_TRUE(eventually([&] { return log.contains("waiting on CONTAINER_LOAD_COMPLETE"); }));

  auto shutdown = std::async(std::launch::async, [&] { machine().onShutdownWorkflow(); });
  const bool returned = shutdown.wait_for(5s) == std::future_status::ready;
  // The limit is static and shared with other tests, so it is restored before an ASSERT can leave
  // the function.
  Browser::initConfigWaitMs = limit;
  ASSERT_TRUE(returned) << "the shutdown waited for the page";
  EXPECT_EQ(machine().primaryBrowser(), nullptr);
  EXPECT_EQ(count("DeleteView"), 1U);
  // A completed sign-in pass reports this event; its absence shows that the shutdown cut the pass
  // short.
  EXPECT_TRUE(statusAttributes("TESSEL_BROWSER_STATUS_MISC").empty()) << "the pass ends with the shutdown";
}

TEST_F(JSManagerTest, MessageThreadsKeepTheBrowserTheyUseWhileTheMachineReplacesIt) {
  machine().onInitWorkflow();
  ASSERT_TRUE(reaches(JSManager::WAIT_FOR_SIGNIN));
  std::atomic<bool> done = false;
  std::vector<std::thread> users;
  for (int thread = 0; thread < 3; ++thread) {
    users.emplace_back([&] {
      while (!done) {
        machine().sendMessageToJS("BroadcastData", "<data/>");
        // Aims at the newest view, which may be replaced between the lookup and the delivery. That
        // overlap with the resets is what the test is after.
        deliver("PanelsLoadComplete", "", viewId(count("CreateView") - 1));
      }
    });
  }
  for (std::size_t round = 0; round < 15; ++round) {
    machine().onResetWorkflow();
    // Waiting for the new view makes every round a real replacement. Round 0 expects two views:
    // the initial one and its successor.
    ASSERT_TRUE(eventually([&] { return count("CreateView") == round + 2; }));
  }
  done = true;
  for (std::thread& user : users) user.join();
  ASSERT_TRUE(reaches(JSManager::WAIT_FOR_SIGNIN));
  // Sixteen views were made and fifteen replaced, so the last one is still there.
  EXPECT_EQ(count("DeleteView"), 15U);
}

TEST_F(JSManagerTest, TheDebugMarkerMakesTheWindowLargeAndShownAndTheWindowEndsWithTheMachine) {
  std::string marker;
  TamselUtils::FileUtils::GetDirectoryPath(TamselUtils::FileUtils::kNorvuCommon, marker);
  TamselUtils::FileUtils::AppendPath(marker, "webview.debug");
  // The case without the marker has to come first, because the file stays once it is written.
  for (const auto& [debug, side, shown] : {std::tuple{false, 10.0, false}, {true, 400.0, true}}) {
    if (debug) sandbox.writeFile(marker, "");
    const std::size_t before = os::windows().size();
    {
      // A separate machine beside the context's own, so that the end of the block destroys it and
      // its window can be seen to go.
      JSManager machine;
      machine.createWindow();
      const os::Window window = os::windows().back();
      EXPECT_EQ(window.frame.width, side) << debug;
      EXPECT_EQ(window.frame.height, side) << debug;
      EXPECT_EQ(window.visible, shown) << debug;
      EXPECT_EQ(window.title, "");
      const std::size_t made = os::windows().size();
      // A second call keeps the existing window.
      machine.createWindow();
      EXPECT_EQ(os::windows().size(), made) << "one window per machine";
    }
    // Every start of the library makes a machine; a window left behind by each would add up.
    EXPECT_EQ(os::windows().size(), before) << debug;
  }
}

TEST_F(JSManagerTest, ProxyCredentialsGoToTheViewHostAndTheContainer) {
  machine().onProxyUpdateEvent("user", "");
  const auto sent = host.sent("SetProxyCredentials");
  ASSERT_EQ(sent.size(), 2U);
  // The view host comes first and synchronously, the container second and asynchronously. An empty
  // password still gets its element.
  EXPECT_EQ(sent[0].targetID, "OMBRA_UIX");
  EXPECT_FALSE(sent[0].isAsync);
  EXPECT_EQ(sent[0].xmlData, "<data><user>user</user><password></password></data>");
  EXPECT_EQ(sent[1].targetID, "YarrowContainer_Native");
  EXPECT_TRUE(sent[1].isAsync);
  EXPECT_FALSE(log.contains("<password>"));
}

TEST_F(JSManagerTest, ARenewedOrInvalidatedTokenReachesThePageInTheMainView) {
  machine().onInitWorkflow();
  ASSERT_TRUE(reaches(JSManager::WAIT_FOR_SIGNIN));
  UserProfileData& profile = *context->getUserProfile();
  profile.m_accessToken = "renewed-token-3";
  ContainerMediator& mediator = *context->getSignInStateMachineObj()->getContainerMediator();

  // The page is told at once, in the view that shows it; the core and the container get the name only.
  mediator.broadcastAccessTokenUpdateSignal(profile);
  const auto updates = host.sent("UpdateUserProfile");
  ASSERT_FALSE(updates.empty());
  EXPECT_EQ(updates[0].targetID, "JSHearth_core");
  EXPECT_EQ(updates[0].targetInstanceID, viewId(0));
  EXPECT_FALSE(updates[0].isAsync);
  EXPECT_FALSE(updates[0].enableLog);
  EXPECT_NE(updates[0].xmlData.find("renewed-token-3"), std::string::npos);
  EXPECT_EQ(updates.back().targetID, "YarrowContainer_Native");
  // From the second message on the data is empty, so the token travels to the page alone.
  for (std::size_t i = 1; i < updates.size(); ++i) EXPECT_EQ(updates[i].xmlData, "");
  EXPECT_FALSE(log.contains("renewed-token-3"));

  mediator.broadcastAccessTokenInvalidateSignal(profile);
  const auto invalidations = host.sent("InvalidateUserProfile");
  // The exact count rules out further receivers, unlike the update above, where others may stand
  // between the page and the container.
  ASSERT_EQ(invalidations.size(), 2U) << "the page and the container, no panel";
  EXPECT_EQ(invalidations[0].targetID, "JSHearth_core");
  EXPECT_EQ(invalidations[0].targetInstanceID, viewId(0));
  EXPECT_FALSE(invalidations[0].isAsync);
  EXPECT_EQ(invalidations[1].targetID, "YarrowContainer_Native");
}

}  // namespace
