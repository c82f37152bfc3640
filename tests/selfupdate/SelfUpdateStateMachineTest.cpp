#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>

#include "apps/HearthcoreCommonUtils.h"
#include "os/ChildProcess.h"
#include "os/Clock.h"
#include "platform/strings/StringUtils.h"
#include "platform/xml/XmlBuilder.h"
#include "selfupdate/SelfUpdateUIManager.h"
#include "signin/SignInStateMachine.h"
#include "tests/selfupdate/SelfUpdateFixture.h"
#include "tests/support/XmlMatchers.h"

namespace {

using testing::IsEmpty;

constexpr const char* kDesktopApp = "Applications/Utilities/Norvu Starloom/Orrin/Starloom.app/Contents/MacOS/Starloom";

class SelfUpdateStateMachineTest : public SelfUpdateTest {
protected:
  void TearDown() override {
    if (m_app) m_app->kill();
    SelfUpdateTest::TearDown();
  }

  void startDesktopApp() {
    m_app = os::ChildProcess::start({sandbox.install("hearth-desktop-app", kDesktopApp), {}});
    ASSERT_TRUE(m_app);
    ASSERT_TRUE(eventually([] { return norvu::Hearthcore::HearthcoreCommonUtils::isStarloomRunning(); }));
  }
  void stopDesktopApp() {
    m_app->kill();
    m_app.reset();
    ASSERT_TRUE(eventually([] { return !norvu::Hearthcore::HearthcoreCommonUtils::isStarloomRunning(); }));
  }

  SelfUpdateStates state() { return machine().getCurrentSelfUpdateState(); }
  /// The update screens sent to the main web view (progress goes there too, under the same name).
  std::size_t screens() const {
    const auto sent = host.sent("SelfUpdateMessage");
    return std::count_if(sent.begin(), sent.end(), [](const Sent& each) {
      return XmlReader(each.xmlData).text("/data/screenType") != "PROGRESS";
    });
  }

private:
  std::optional<os::ChildProcess> m_app;
};

TEST_F(SelfUpdateStateMachineTest, WithTheUIRunningTheScreenWaitsForTheUserAndUpdateStartsTheLauncherSide) {
  startDesktopApp();
  // The launch reads the preference on this thread; the launcher side's run reads it on its own thread later, when
  // the machine is parked and a launch would start it afresh.
  std::atomic<int> relaunches = 0;
  respond("GetValue", [&, launching = std::this_thread::get_id()](const Sent&) {
    if (std::this_thread::get_id() == launching) {
      machine().launchSelfUpdateWorkflow("", true);  // a running machine ignores it
      ++relaunches;
    }
    return std::string("OFF");
  });
  machine().launchSelfUpdateWorkflow("", false);
  EXPECT_EQ(state(), SU_WAIT_FOR_USER_STATE);
  EXPECT_EQ(relaunches, 1);
  const auto lines = log.lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const auto& line) { return line.text == "Self Update Workflow launched"; }),
            1);
  EXPECT_TRUE(machine().m_isUpdateAvailableReached);
  EXPECT_TRUE(machine().m_isUIFlow);
  ASSERT_EQ(screens(), 1U);
  EXPECT_THAT(host.sent("SelfUpdateMessage")[0].xmlData, XmlAt("/data/releaseNotesInfo/version", "6.2.0"));
  EXPECT_THAT(host.sent("SelfUpdateMessage")[0].xmlData,
              XmlAt("/data/releaseNotesInfo/releaseNotesText", testing::HasSubstr("Faster start-up")));
  EXPECT_EQ(count("DisablePreferences"), 1U);
  EXPECT_EQ(service.notesRequests().size(), 1U);

  for (const SelfUpdateUIEvent refused : {SU_EVENT_CLOSE, SU_EVENT_RETRY_CLICKED}) {
    machine().resumeSelfUpdateWorkFlow(refused, "");
    EXPECT_EQ(state(), SU_WAIT_FOR_USER_STATE);
  }
  EXPECT_TRUE(log.contains("Event 3 is not entertained in 6 state. closing the state machine"));

  machine().resumeSelfUpdateWorkFlow(SU_EVENT_UPDATE_CLICKED, "");
  EXPECT_EQ(state(), SU_UPDATE_RUNNING_STATE);
  EXPECT_EQ(count("SUUpdateSelected"), 1U);
  EXPECT_EQ(count("shelvans.service.TerminateServiceRequest"), 1U);
  EXPECT_TRUE(log.contains("Unloading panels"));
  EXPECT_EQ(context->getSelfUpdateUIManager()->getProgressInfo().percent, 2) << "the launcher side's run has begun";
  EXPECT_FALSE(context->getSelfUpdateUIManager()->getProgressInfo().isCancelEnabled);
  EXPECT_TRUE(log.contains("Initiating self update. Running RunnelStatemachine"));

  machine().resumeSelfUpdateWorkFlow(SU_EVENT_UPDATE_CLICKED, "");
  EXPECT_EQ(state(), SU_UPDATE_RUNNING_STATE);
  EXPECT_TRUE(log.contains("Event 0 is not entertained in 9 state. closing the state machine"));

  machine().onProxyCredentialUpdate();
  EXPECT_TRUE(log.contains("Retry clicked during self update error"));

  machine().signalSUCancellation();
  const auto cancels = host.sent("onCancelClickDuringSelfUpdateError");
  ASSERT_EQ(cancels.size(), 1U) << "posted to the library itself";
  EXPECT_EQ(cancels[0].targetID, "ZetHearth_core");
  EXPECT_TRUE(cancels[0].isAsync);

  machine().resumeSelfUpdateWorkFlow(SU_EVENT_CANCEL_CLICKED, "");
  EXPECT_EQ(state(), SU_WAIT_FOR_USER_STATE) << "back to the update screen";
  EXPECT_EQ(count("SUUpdateCanceled"), 1U);
}

TEST_F(SelfUpdateStateMachineTest, UpdateReReadsTheReleaseFeaturesAndAsksForThePublicReleaseWhenAVersionAppears) {
  // The release features come from the feature-flag framework, which names a version only once asked again.
  const std::string framework = sandbox.install("Ledgerline", "Library/Frameworks/Ledgerline.framework/Ledgerline");
  context->m_useTarnbyViaDovan = false;
  context->getUserProfile()->m_expiresIn = 86400;
  context->getSignInStateMachineObj()->resetAccessTokenToDefault();
  context->getSignInStateMachineObj()->handleSuccessfulSigninViaOrrinServiceOrTollanLib();
  context->getUserProfile()->setField(&UserProfileData::m_accessToken, std::string(kAccessToken));
  startDesktopApp();
  machine().launchSelfUpdateWorkflow("", false);
  ASSERT_EQ(state(), SU_WAIT_FOR_USER_STATE);
  const std::size_t checks = service.versionRequests().size();
  sandbox.writeFile(
      framework.substr(sandbox.root().size() + 1, framework.rfind('/') - sandbox.root().size()) + "fixture.xml",
      XmlBuilder("Ledgerline")
          .add("init", 2)
          .add(XmlBuilder("enabled", StringUtils::EncodeDataInBase64("6.3.0"))
                   .attribute("release", "Yarrowdale_Preview")
                   .attribute("feature", "Brom_Update"))
          .str());

  machine().resumeSelfUpdateWorkFlow(SU_EVENT_UPDATE_CLICKED, "");
  EXPECT_EQ(state(), SU_UPDATE_RUNNING_STATE);
  EXPECT_TRUE(log.contains("Rechecking the Tarnby data upon Self-Update Click..."));
  EXPECT_EQ(context->m_selfUpdateFeatureValue.get(), "") << "a version the user was not shown is not installed";
  EXPECT_EQ(service.versionRequests().size(), checks + 1) << "the check runs again";
  EXPECT_EQ(lastVersionQuery().find("version="), std::string::npos) << lastVersionQuery();
}

TEST_F(SelfUpdateStateMachineTest, WithAutoUpdateOnAndNoUITheUpdateStartsWithoutScreenOrNotice) {
  preference = "ON";
  machine().launchSelfUpdateWorkflow("", true);
  EXPECT_EQ(state(), SU_UPDATE_RUNNING_STATE);
  EXPECT_FALSE(machine().m_isUIFlow);
  EXPECT_EQ(screens(), 0U);
  EXPECT_EQ(count("ShowTrayNotification"), 0U);
  EXPECT_TRUE(log.contains("Auto update is on. Starting the update without UI"));
  EXPECT_FALSE(log.contains("Unloading panels")) << "an on-load run keeps the panels";
  const auto events = host.sent("tessel.analytics.solk.sendEvent");
  EXPECT_TRUE(std::any_of(events.begin(), events.end(),
                          [](const Sent& sent) { return sent.xmlData.find("Auto-Update") != std::string::npos; }));

  // Cancelled without a UI, the machine parks where only a new launch moves it.
  machine().resumeSelfUpdateWorkFlow(SU_EVENT_CANCEL_ON_ERROR, "");
  EXPECT_EQ(state(), SU_CANCELLED_RETRIABLE_STATE);
  EXPECT_TRUE(machine().m_isUpdateDeferred);
  machine().resumeSelfUpdateWorkFlow(SU_EVENT_NONE, "");
  EXPECT_TRUE(log.contains("7 not a valid state. closing the state machine."));
  EXPECT_EQ(state(), SU_CANCELLED_RETRIABLE_STATE);
}

TEST_F(SelfUpdateStateMachineTest, WithoutUIOrAutoUpdateATrayNoticeShowsAndTheMachineStaysAvailable) {
  machine().launchSelfUpdateWorkflow("", false);
  EXPECT_EQ(state(), SU_UPDATE_AVAILABLE_STATE);
  EXPECT_EQ(count("ShowTrayNotification"), 1U);
  EXPECT_EQ(screens(), 0U);
  EXPECT_TRUE(machine().m_isUpdateDeferred);

  EXPECT_TRUE(machine().handleQuitWorkflow());
  EXPECT_EQ(state(), SU_UPDATE_AVAILABLE_STATE) << "nothing to resume in this state";
  EXPECT_EQ(count("tessel.analytics.solk.sendEvent"), 1U) << "the user's choice: quit";
}

TEST_F(SelfUpdateStateMachineTest, AQuitDuringTheOnLoadCheckFreezesThePanelsWhenTheInstallManagerAsks) {
  managers.installMarl(
      "<Marl><package_installation_info><installed_package_element><name>TESSEL</name><version>6.1.0</version>"
      "</installed_package_element></package_installation_info><FreezePanelsOnQuit>true</FreezePanelsOnQuit></Marl>");
  machine().launchSelfUpdateWorkflow("", true);
  ASSERT_EQ(state(), SU_UPDATE_AVAILABLE_STATE);
  const std::size_t frozen = count("freezePanel");
  EXPECT_TRUE(machine().handleQuitWorkflow());
  EXPECT_EQ(count("freezePanel"), frozen + 1);

  // A later run that is not the on-load check leaves them to the quit.
  machine().launchSelfUpdateWorkflow("", false);
  ASSERT_EQ(state(), SU_UPDATE_AVAILABLE_STATE);
  const std::size_t frozenAgain = count("freezePanel");
  EXPECT_TRUE(machine().handleQuitWorkflow());
  EXPECT_EQ(count("freezePanel"), frozenAgain);
}

TEST_F(SelfUpdateStateMachineTest, AnIdleMachineHandlesNoQuitAndNoCredentials) {
  EXPECT_FALSE(machine().handleQuitWorkflow());
  machine().onProxyCredentialUpdate();
  EXPECT_THAT(host.sent(), IsEmpty());
  EXPECT_TRUE(log.contains("Self Update is not in error or in any processing state so not resuming it"));

  // An update whose launcher side has already stopped has nothing left to cancel.
  machine().changeState(SU_UPDATE_RUNNING_STATE, SU_WORKFLOW_DEFAULT);
  ASSERT_TRUE(machine().hasRunnelCommunicationStopped());
  EXPECT_FALSE(machine().handleQuitWorkflow());
  EXPECT_EQ(state(), SU_UPDATE_RUNNING_STATE);
  EXPECT_THAT(host.sent(), IsEmpty()) << "no quit analytics";
  EXPECT_FALSE(machine().m_isUpdateDeferred);
}

TEST_F(SelfUpdateStateMachineTest, ABusyContainerPostponesTheUpdateToTheNextRefresh) {
  context->m_modalIdle = false;
  machine().launchSelfUpdateWorkflow("", false);
  EXPECT_EQ(state(), SU_EXIT_STATE);
  EXPECT_EQ(machine().getCurrentSUErrorState(), SU_ERROR_CONTAINER_BUSY);
  EXPECT_TRUE(context->m_selfUpdateChecked) << "the pending flag that the periodic refresh acts on";
  const auto events = ingestEvents();
  ASSERT_EQ(events.size(), 1U);
  EXPECT_EQ(events[0].at("event.error_code"), "8");
  EXPECT_EQ(events[0].at("yarrow.sub_error_code"), "1");

  context->m_modalIdle = true;
  machine().launchSelfUpdateWorkflow("", false);
  EXPECT_FALSE(context->m_selfUpdateChecked) << "each launch clears it";
}

TEST_F(SelfUpdateStateMachineTest, AVersionDocumentThatCannotBeFetchedShowsTheNoNetworkAlert) {
  service.failNext({{.status = 404}, {.status = 404}});
  machine().launchSelfUpdateWorkflow("", false);
  EXPECT_EQ(state(), SU_EXIT_STATE);
  EXPECT_EQ(machine().getCurrentSUErrorState(), SU_ERROR_PACKAGE_SERVICE_CALL);
  EXPECT_TRUE(machine().m_isUpdateDeferred);
  EXPECT_EQ(count("HideWaitingSpinner"), 1U);
  const auto alerts = host.sent("ShowAlert");
  ASSERT_EQ(alerts.size(), 1U);
  EXPECT_EQ(alerts[0].targetID, "ZetHearth_core") << "the library queues its own scrim";
  EXPECT_EQ(alerts[0].sourceInstanceID, "hearth-1");
  EXPECT_THAT(alerts[0].xmlData, testing::HasSubstr("SUNoNetworkErrorRetry"));
}

TEST_F(SelfUpdateStateMachineTest, ALaunchedUIGetsTheScreenOnceItIsUp) {
  sandbox.install("hearth-desktop-app", kDesktopApp);
  machine().m_launchUIIfNotRunning = true;
  machine().launchSelfUpdateWorkflow("", false);
  EXPECT_EQ(state(), SU_CREATE_UPDATE_SCREEN_STATE) << "parked until the UI reports in";
  EXPECT_TRUE(machine().m_hasLaunchedUI);
  EXPECT_TRUE(machine().m_isUILaunchStepDone);
  EXPECT_EQ(screens(), 0U);
  machine().resumeSelfUpdateWorkFlow(SU_EVENT_NONE, "");
  EXPECT_EQ(state(), SU_WAIT_FOR_USER_STATE);
  EXPECT_EQ(screens(), 1U);
}

}  // namespace
