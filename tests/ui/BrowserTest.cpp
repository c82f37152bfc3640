/*
 * Drives `SmartWaitEvent` and `Browser` directly and checks what reaches the fake host. The
 * browser tests play the page: they pass messages built by `pageMessage` to the browser's
 * handlers, then read its state, its error, its waits and the messages the host has recorded. The
 * fixture supplies what a view needs before it can be created: a host page in the sandbox and
 * replies for version and locale. The host keeps its record for the length of a test, so counts
 * add up over the browsers a test makes.
 */
#include <filesystem>
#include <future>
#include <thread>

#include "core/MessageObject.h"
#include "core/SharedLocks.h"
#include "platform/xml/XmlReader.h"
#include "signin/UserProfileData.h"
#include "tests/support/BenchFigures.h"
#include "tests/support/OwnProcess.h"
#include "tests/support/XmlMatchers.h"
#include "tests/ui/InProcessHost.h"
#include "ui/browser/Browser.h"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::StartsWith;

MessageObject pageMessage(const std::string& name, const std::string& xml, const std::string& source = "") {
  MessageObject message;
  message.message = name;
  message.xmlData = xml;
  message.sourceID = source;
  return message;
}

/// The analytics events that name `code` (event or sub code), in their event form.
std::vector<std::string> events(const FakeHost& host, const std::string& code) {
  std::vector<std::string> found;
  for (const auto& sent : host.sent("tessel.analytics.solk.sendEvent")) {
    // A plain substring search over the whole text, so a code also matches where it is part of a
    // longer one or stands in another field.
    if (sent.xmlData.find(code) != std::string::npos) found.push_back(sent.xmlData);
  }
  return found;
}

TEST(SmartWaitEventTest, ALatchStaysSetUntilResetAndRemembersItsLastWait) {
  SmartWaitEvent event(&waitEventCriticalSection);
  EXPECT_EQ(event.Wait(20), 1) << "times out while unset";
  EXPECT_FALSE(event.isSet());
  event.SetEvent();
  event.SetEvent();
  // A successful wait does not use up the signal, so the next one succeeds too, and setting twice
  // counts as once: the single reset below clears it.
  EXPECT_EQ(event.Wait(20), 0);
  EXPECT_EQ(event.Wait(0), 0) << "no limit, but already set";
  event.ResetEvent();
  EXPECT_EQ(event.Wait(20), 1) << "blocks again after a reset";
}

TEST(SmartWaitEventTest, ZeroMillisecondsWaitsUntilSetAndAResetReleasesTheWaiter) {
  SmartWaitEvent event(&waitEventCriticalSection);
  // The future of `std::async` blocks in its destructor until the thread ends, so each way out of
  // this test has to let the waiter go first.
  auto forever = std::async(std::launch::async, [&] { return event.Wait(0); });
  // This pause also lets the thread enter `Wait` before the reset, which releases only those
  // already waiting on the old event.
  EXPECT_EQ(forever.wait_for(100ms), std::future_status::timeout) << "0 ms is no limit";
  // The reset gives the waiter its event's signal and replaces the event under it; the waiter keeps its own.
  event.ResetEvent();
  if (forever.wait_for(10s) != std::future_status::ready) {
    event.SetEvent();  // let the waiter go, so that the failure does not hang
    FAIL() << "the reset left its waiter blocked";
  }
  EXPECT_EQ(forever.get(), 0);
  EXPECT_FALSE(event.isSet());
}

TEST(SmartWaitEventTest, AWakeReleasesTheWaiterWithoutSettingTheLatch) {
  SmartWaitEvent event(&waitEventCriticalSection);
  auto waiter = std::async(std::launch::async, [&] { return event.Wait(0); });
  event.Wake();
  EXPECT_EQ(waiter.get(), 0);
  // The waiter got 0 as if the event were set, so a caller must ask `isSet` to tell a wake or a
  // reset from a real signal.
  EXPECT_FALSE(event.isSet());
}

class BrowserTest : public InProcessHostTest {
protected:
  BrowserTest() {
    sandbox.writeFile(standins::kHostPagePath, "<html/>");
    // The page URL carries only the first two parts of the version, `5.3`, and the locale as it
    // stands.
    respond("GetCurrentApplicationVersion", [](const Sent&) { return "5.3.1.470"; });
    respond("GetLocaleForApplet", [](const Sent&) { return "fr_CA"; });
  }
};

TEST_F(BrowserTest, InstanceIdsCountBrowsersOfTheProcess) {
  // The body below runs only in a process of its own, where no earlier test has made a browser and
  // the first one is sure to get number 1.
  if (!inOwnProcess()) return runInOwnProcess();  // the count is the process's
  std::string first;
  {
    Browser browser(nullptr, "");
    first = browser.getInstanceId();
  }
  // The first browser is gone by now, yet this one gets 2: the number counts browsers made, not
  // browsers alive.
  const Browser second(nullptr, "");
  EXPECT_THAT(first, testing::MatchesRegex("1-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}"));
  EXPECT_THAT(second.getInstanceId(), StartsWith("2-"));
}

TEST_F(BrowserTest, CreateViewAsksTheViewHostForTheHostPageWithTheRunsParameters) {
  int parent = 0;
  Browser browser(&parent, "TESSEL_BROWSER_STATUS");
  browser.createView(true);
  const auto created = host.sent("CreateView");
  ASSERT_EQ(created.size(), 1U);
  EXPECT_EQ(created[0].targetID, "OMBRA_UIX");
  EXPECT_EQ(created[0].targetInstanceID, "UIXInstance");
  EXPECT_FALSE(created[0].isAsync);
  EXPECT_TRUE(created[0].mainThread);
  const XmlReader request(created[0].xmlData);
  std::vector<std::string> children;
  for (const XmlNode& child : request.children()) children.push_back(child.name());
  EXPECT_THAT(children, ElementsAre("instanceID", "parentViewPtr", "initURL", "callbackMessageName", "recreate"));
  EXPECT_EQ(request.text("instanceID"), browser.getInstanceId());
  EXPECT_EQ(request.text("callbackMessageName"), "DunmoreBrowserCallback");
  EXPECT_EQ(request.text("recreate"), "true");
  const std::string url = request.text("initURL");
  EXPECT_THAT(url, StartsWith("file:///"));
  EXPECT_THAT(url, HasSubstr("/resources/legacy/host/host.html?mode=DUNMORE&lumoVersion=5.3&browser=local&instanceID=" +
                             browser.getInstanceId() + "&locale=fr_CA&tollanEnv=PROD&baseURI=https://"));
  EXPECT_EQ(browser.getState(), VIEW_CREATED);
  const auto createdEvents = events(host, "TESSEL_BROWSER_CREATED");
  ASSERT_EQ(createdEvents.size(), 1U);
  const XmlReader event(createdEvents[0]);
  EXPECT_EQ(event.text("//eventParam[@name='Process_Mode']"), "DUNMORE");
  EXPECT_EQ(event.text("//eventParam[@name='Browser_Mode']"), "LOCAL");

  browser.destroyView();
  browser.destroyView();
  const auto deleted = host.sent("DeleteView");
  ASSERT_EQ(deleted.size(), 1U) << "an empty instance id sends nothing";
  // The id is taken from the creation request because the browser's own is empty by now.
  EXPECT_THAT(deleted[0].xmlData, SameXml("<data><instanceID>" + XmlReader(created[0].xmlData).text("instanceID") +
                                          "</instanceID></data>"));
  EXPECT_EQ(browser.getState(), NIL);
}

TEST_F(BrowserTest, WithoutAHostPageNothingIsSent) {
  std::filesystem::remove(sandbox.path(standins::kHostPagePath));
  Browser browser(nullptr, "TESSEL_BROWSER_STATUS");
  browser.createView(false);
  EXPECT_EQ(count("CreateView"), 0U);
  EXPECT_EQ(browser.getState(), NIL);
  EXPECT_TRUE(log.contains("Not able to get host HTML Path"));
}

TEST_F(BrowserTest, MilestonesReleaseOnlyTheirOwnWaitAndAnErrorReleasesAll) {
  Browser browser(nullptr, "TESSEL_BROWSER_STATUS");
  // 2 stands for a state that cannot be waited for, apart from 0 for reached and 1 for timed out.
  EXPECT_EQ(browser.wait(NIL, 10), 2);
  EXPECT_EQ(browser.wait(static_cast<BrowserState>(3), 10), 2);
  browser.onPanelsLoadComplete(pageMessage("PanelsLoadComplete", ""));
  EXPECT_EQ(browser.wait(PANELS_LOAD_COMPLETE, 0), 0);
  EXPECT_EQ(browser.wait(HOST_LOAD_COMPLETE, 10), 1) << "an earlier milestone stays unreached";
  browser.onHostLoadComplete(pageMessage("HostLoadComplete", ""));
  EXPECT_EQ(browser.getState(), HOST_LOAD_COMPLETE) << "the state follows the last event";
  // Sent by `onHostLoadComplete`. The count stays at 1 to the end of the test, which shows that
  // the later calls, `checkForUpdate` included, send nothing once there is an error.
  EXPECT_EQ(count("InitConfig"), 1U);

  browser.onHostLoadError(pageMessage("HostLoadError", "<data><errorComponent>host</errorComponent></data>"));
  EXPECT_EQ(browser.getError(), HOST_LOAD_ERROR);
  // Neither milestone was reached, but the error releases both with the same 0 as success, so a
  // caller must look at `getError` after a wait.
  EXPECT_EQ(browser.wait(INIT, 10), 0);
  EXPECT_EQ(browser.wait(CONTAINER_LOAD_COMPLETE, 10), 0);
  browser.onHostLoadComplete(pageMessage("HostLoadComplete", ""));
  EXPECT_EQ(count("InitConfig"), 1U) << "a browser in error ignores later load events";
  EXPECT_TRUE(log.contains("onHostLoadComplete(): already in error: HOST_LOAD_ERROR"));
  browser.checkForUpdate("<data/>");
  EXPECT_EQ(count("InitConfig"), 1U);
}

TEST_F(BrowserTest, LoadCallbacksRecordOnlyTheHostPagesOwnFailures) {
  struct Case {
    const char* status;
    const char* source;
    const char* url;
    BrowserError error;
  };
  // An `error` status counts as `HOST_LOAD_ERROR` only when it comes from `OMBRA_UIX` and its URL
  // names `host.js` or `host.html`: the same `host.js` without a source, or a panel's script on
  // another address, leaves `NONE`. A `timeout` works the other way round and counts, as
  // `GENERIC_ERROR`, only without a source.
  for (const Case& one :
       {Case{"success", "OMBRA_UIX", "", NONE}, Case{"warning", "OMBRA_UIX", "host.js", NONE},
        Case{"error", "OMBRA_UIX", "file:///x/host.js", HOST_LOAD_ERROR},
        Case{"error", "OMBRA_UIX", "file:///x/host.html?y", HOST_LOAD_ERROR},
        Case{"error", "OMBRA_UIX", "https://cdn/panel.js", NONE}, Case{"error", "", "file:///x/host.js", NONE},
        Case{"timeout", "OMBRA_UIX", "", NONE}, Case{"timeout", "", "", GENERIC_ERROR}, Case{"", "", "", NONE}}) {
    Browser browser(nullptr, "TESSEL_BROWSER_STATUS");
    browser.onBrowserCallback(
        pageMessage("DunmoreBrowserCallback",
                    XmlBuilder("loadDetails").add("status", one.status).add("errorURL", one.url).str(), one.source));
    EXPECT_EQ(browser.getError(), one.error) << one.status << " " << one.source << " " << one.url;
  }
  Browser inError(nullptr, "TESSEL_BROWSER_STATUS");
  inError.onPanelsLoadError(pageMessage("PanelsLoadError", ""));
  // No source is given, so this is the time-out that counts. Unlike the load events, which a
  // browser in error ignores, it still replaces what was recorded.
  inError.onBrowserCallback(
      pageMessage("DunmoreBrowserCallback", "<loadDetails><status>timeout</status></loadDetails>"));
  EXPECT_EQ(inError.getError(), GENERIC_ERROR) << "the callback overrides an earlier error";
}

TEST_F(BrowserTest, APanelsLoadErrorListsPanelsAndResourcesWithTheFirstErrorsKind) {
  Browser browser(nullptr, "TESSEL_BROWSER_STATUS");
  // Panel ids and resource paths are each joined with `|`, giving `a|b` and `x|y`. The type and
  // reason come from panel `a`, the first with an error, so `net` and `dns` are reported.
  browser.onPanelsLoadError(pageMessage("PanelsLoadError", R"(<data><panels>
      <panel><id>a</id><error><errorType>net</errorType><errorReason>dns</errorReason>
        <errorResourceList><path>x</path></errorResourceList><errorResourceList><path>y</path></errorResourceList>
      </error></panel>
      <panel><id>b</id><error><errorType>js</errorType></error></panel>
    </panels></data>)"));
  const auto sent = events(host, "TESSEL_PANELS_LOAD_ERROR");
  ASSERT_EQ(sent.size(), 1U);
  for (const char* expected : {"a|b", "x|y", "net", "dns"}) EXPECT_THAT(sent[0], HasSubstr(expected));

  Browser bare(nullptr, "TESSEL_BROWSER_STATUS");
  bare.onPanelsLoadError(pageMessage("PanelsLoadError", "<data/>"));
  const auto again = events(host, "TESSEL_PANELS_LOAD_ERROR");
  ASSERT_EQ(again.size(), 2U);
  // With no panels the event still goes out and keeps its component list, but leaves out the error
  // type.
  EXPECT_THAT(again[1], HasSubstr("Component_List"));
  EXPECT_THAT(again[1], testing::Not(HasSubstr("Error_Type")));

  Browser silent(nullptr, "");
  silent.onHostLoadError(pageMessage("HostLoadError", "<data><errorComponent>host</errorComponent></data>"));
  EXPECT_EQ(silent.getError(), HOST_LOAD_ERROR);
  EXPECT_EQ(silent.wait(PANELS_LOAD_COMPLETE, 10), 0);
  EXPECT_TRUE(events(host, "TESSEL_HOST_LOAD_ERROR").empty()) << "no event code, no event";
}

TEST_F(BrowserTest, APanelsLoadErrorNamingThousandsOfPanelsTakesTimeInProportionToThem) {
  // 8,000 panels, each with its own error: every one reports the first, read once rather than once for each.
  constexpr int kPanels = 8000;
  std::string payload = "<data><panels>";
  for (int n = 0; n < kPanels; ++n) {
    // Only panel 0 carries `first`, so a `later` in the event would show that another panel's
    // error had been used.
    const std::string kind = n == 0 ? "first" : "later";
    payload += "<panel><id>p" + std::to_string(n) + "</id><error><errorType>" + kind + "</errorType><errorReason>" +
               kind + "</errorReason><errorResourceList><path>r" + std::to_string(n) +
               "</path></errorResourceList></error></panel>";
  }
  payload += "</panels></data>";
  Browser browser(nullptr, "TESSEL_BROWSER_STATUS");
  const auto started = std::chrono::steady_clock::now();
  browser.onPanelsLoadError(pageMessage("PanelsLoadError", payload));
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_LT(took, 10s);  // a wide bound: the figure is the benchmark's
  addBenchFigure("PanelsLoadError, 8,000 panels (" + std::to_string(payload.size() / 1000) + " kB)", took);
  const auto sent = events(host, "TESSEL_PANELS_LOAD_ERROR");
  ASSERT_EQ(sent.size(), 1U);
  // The `|` before and the `<` after `p7999` show that the list runs to the last panel and ends
  // without a separator.
  for (const char* expected : {"p0|p1|p2|", "|p7999<", "r0|r1|", "|r7999<", ">first<"}) {
    EXPECT_THAT(sent[0], HasSubstr(expected));
  }
  EXPECT_THAT(sent[0], testing::Not(HasSubstr(">later<")));
}

TEST_F(BrowserTest, TheConfigurationAnswerSetsTheHiddenPanels) {
  Browser browser(nullptr, "TESSEL_BROWSER_STATUS");
  browser.onInitConfigResponse(pageMessage(
      "InitConfigResponse",
      "<data><shouldReload>true</shouldReload><xmldata><hiddenPanels><id>Files_BL</id><panelName>Files</panelName>"
      "</hiddenPanels></xmldata></data>"));
  // The id is kept in lower case, `Files_BL` as `files_bl`, while the event below carries the
  // panel's name as it was sent.
  EXPECT_EQ(context->m_hiddenPanels.get(), std::set<std::string>{"files_bl"});
  EXPECT_EQ(browser.getState(), CONTAINER_LOAD_COMPLETE);
  const auto hidden = events(host, "TESSEL_PANEL_HIDDEN");
  ASSERT_EQ(hidden.size(), 1U);
  EXPECT_THAT(hidden[0], HasSubstr("Files"));
}

TEST_F(BrowserTest, InitializeHandsThePageTheSignedInStateOnce) {
  Browser signedOut(nullptr, "TESSEL_BROWSER_STATUS");
  // Having no user context or token does not hold initialisation back: the state becomes `INIT`,
  // and only the two messages that need them are left out.
  signedOut.initialize();
  EXPECT_EQ(signedOut.getState(), INIT);
  EXPECT_EQ(count("UserContextData"), 0U) << "no user context yet";
  EXPECT_EQ(count("SignInComplete"), 0U) << "no token, no sign-in";
  ASSERT_EQ(count("HandleDevicePushNotificationStatus"), 1U);
  EXPECT_EQ(host.sent("HandleDevicePushNotificationStatus")[0].targetID, "ZetHearth_core");
  EXPECT_EQ(events(host, "TESSEL_BROWSER_STATUS").size(), 1U);

  context->m_userContextXml.set("<userContext/>");
  context->getUserProfile()->setField(&UserProfileData::m_accessToken, std::string("token-1"));
  Browser signedIn(nullptr, "TESSEL_BROWSER_STATUS");
  signedIn.initialize();
  const auto userContext = host.sent("UserContextData");
  ASSERT_EQ(userContext.size(), 1U);
  EXPECT_EQ(userContext[0].targetID, "YarrowContainer_JS");
  EXPECT_EQ(userContext[0].xmlData, "<userContext/>");
  const auto signIn = host.sent("SignInComplete");
  ASSERT_EQ(signIn.size(), 1U);
  EXPECT_EQ(signIn[0].targetID, "JSHearth_core");
  EXPECT_EQ(signIn[0].targetInstanceID, signedIn.getInstanceId());

  // Once initialised, or once in error, it does nothing more.
  signedIn.initialize();
  Browser failed(nullptr, "TESSEL_BROWSER_STATUS");
  failed.onHostLoadError(pageMessage("HostLoadError", "<data/>"));
  failed.initialize();
  EXPECT_EQ(failed.getState(), NIL);
  EXPECT_EQ(count("SignInComplete"), 1U);
  // One from `signedOut` and one from `signedIn`; the repeated call and the failed browser add
  // none.
  EXPECT_EQ(count("HandleDevicePushNotificationStatus"), 2U);
  EXPECT_TRUE(log.contains("initialize(): already in error: HOST_LOAD_ERROR"));
}

}  // namespace
