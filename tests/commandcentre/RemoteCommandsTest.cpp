#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <tuple>
#include <vector>

#include "commandcentre/RemoteCommands.h"
#include "include/hearthcore.h"
#include "os/Clock.h"
#include "platform/xml/XmlReader.h"
#include "selfupdate/SelfUpdateStateMachine.h"
#include "tests/commandcentre/CommandCentreFixture.h"
#include "tests/support/XmlMatchers.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

std::string notification(const std::string& json) {
  return XmlBuilder("notification").add("payload", json).str();
}
std::string startingAt(const std::string& milliseconds) {
  return notification(R"({"filter-info":{"other":"x","additional-info":{"start-timestamp":")" + milliseconds +
                      R"("}}})");
}
std::string signal(const std::string& id, const std::string& subType = "") {
  XmlBuilder notificationSignal("notification-signal");
  if (!subType.empty()) notificationSignal.attribute("sub-type", subType);
  return XmlBuilder("signal")
      .add(XmlBuilder("notifications-signal").add(notificationSignal))
      .add(XmlBuilder("notification-ids").add("notification-id", id))
      .str();
}

class RemoteCommandsTest : public CommandCentreTest {
protected:
  std::vector<FakeHost::Sent> dataRequests() const { return host.sent("tessel.notifications"); }
};

TEST_F(RemoteCommandsTest, OnlyACommandStartedAfterTheLastActionIsCarriedOut) {
  const std::vector<std::tuple<std::string, std::time_t, bool>> cases = {
      {startingAt("1700000001000"), 1700000000, true},
      {startingAt("1700000000000"), 1700000000, false},
      {startingAt("1999"), 1, false},
      {startingAt("1999"), 0, true},
      {startingAt("999"), 0, false},
      {startingAt("-5000"), 0, false},  // before 1970 is stale too
      {startingAt("soon"), 0, false},
      {notification(R"({"filter-info":{"additional-info":{"start-timestamp":1700000001000}}})"), 0, false},
      {notification(R"({"start-timestamp":"1700000001000"})"), 0, false},
      {notification("{not json"), 0, false},
      {"<notification/>", 0, false},
      {"not xml", 0, false},
  };
  for (const auto& [payload, lastAction, carriedOut] : cases) {
    EXPECT_EQ(isSelfUpdateNotificationHandleRequired(payload, lastAction), carriedOut) << payload << " " << lastAction;
    EXPECT_EQ(currentBroadcastNotificationStartTimestamp, "") << "the start time is used once";
  }
  EXPECT_TRUE(log.contains("Ignoring current orrin command. Notification is issued before the last action time."));
  EXPECT_TRUE(log.contains("Cannot process request. Start timestamp is not provided in payload json"));
  EXPECT_TRUE(log.contains("Cannot process request. Not able to parse json payload"));
  EXPECT_TRUE(log.contains("Cannot process request. Payload tag is missing in the notification xml"));
}

TEST_F(RemoteCommandsTest, ASignalAsksTheNotificationClientForItsDataUnderTheCommandsDataMessage) {
  EXPECT_EQ(SelfUpdateCheckControlCommand(
                request("tessel.app.SelfUpdateCheckCommand", signal("n-1", "action.forceSelfUpdate.check"))),
            "true");
  EXPECT_EQ(SelfUpdateCheckControlCommand(
                request("tessel.app.SelfUpdateCheckCommand", signal("n-2", "action.something.new"))),
            "true");
  EXPECT_EQ(SelfUpdateCheckControlCommand(request("tessel.app.SelfUpdateCheckCommand", signal("n-3"))), "");
  EXPECT_EQ(FeatureCheckControlCommand(request("tessel.app.FeatureCheckCommand", signal("n-4"))), "true");
  EXPECT_EQ(FeatureCheckControlCommand(request("tessel.app.FeatureCheckCommand", signal(""))), "");
  EXPECT_EQ(SignOutControlCommand(request("tessel.app.SignOutCommand", signal("n-5"))), "");
  EXPECT_EQ(SignOutControlCommand(request("tessel.app.SignOutCommand", "not xml")), "");

  const auto requests = dataRequests();
  ASSERT_EQ(requests.size(), 4U);
  EXPECT_EQ(requests[0].targetID, "PellamClient_CoreExt");
  EXPECT_EQ(requests[0].targetInstanceID, "own-1");
  EXPECT_TRUE(requests[0].isAsync);
  EXPECT_THAT(requests[0].xmlData,
              SameXml("<ZolmMessage action=\"GetDataByID\">"
                      "<request-context>tessel.app.ForceSelfUpdateCommandNotificationData</request-context>"
                      "<requestor-namespace>tessel.app.ForceSelfUpdateCommandNotificationData</requestor-namespace>"
                      "<notification-ids><notification-id>n-1</notification-id></notification-ids></ZolmMessage>"));
  std::vector<std::string> contexts;
  for (const auto& sent : requests) contexts.push_back(XmlReader(sent.xmlData).text("//request-context"));
  EXPECT_THAT(
      contexts,
      ElementsAre("tessel.app.ForceSelfUpdateCommandNotificationData", "tessel.app.SelfUpdateCommandNotificationData",
                  "tessel.app.FeatureCommandNotificationData", "tessel.app.SignOutCommandNotificationData"));
  EXPECT_TRUE(log.contains("\"subtype\" field is absent. Cannot process self-update request"));
  EXPECT_TRUE(log.contains("\"notification-id\" field absent. Cannot process feature request"));
}

TEST_F(RemoteCommandsTest, ARestartedBrowserRegistersTheFourCommandsAgain) {
  EXPECT_EQ(OnDunmoreBrowserRestarted(request("DunmoreBrowserRestarted", "")), "true");
  const auto registrations = host.sent("RegisterObservers");
  ASSERT_EQ(registrations.size(), 4U);
  EXPECT_EQ(registrations[0].targetID, "CaddoEngine");
  EXPECT_THAT(registrations[1].xmlData,
              SameXml("<data><observersList><type>com.norvu.tessel.command.v1</type>"
                      "<subtype>action.forceSelfUpdate.check</subtype></observersList>"
                      "<namespace>tessel.app.SelfUpdateCommandNotificationData</namespace></data>"));
  EXPECT_THAT(registrations[3].xmlData, XmlAt("//subtype", "action.signout"));
}

// The scenario of a sign-out sent from the notification service.
TEST_F(RemoteCommandsTest, ASignOutCommandIssuedAfterTheSignInSignsTheUserOut) {
  signIn();
  context->m_loadWorkflowTime = 1700000000;
  // The sign-out then waits for the host to allow it, which keeps the rest of the sign-out out of this test.
  context->m_signOutEnabled = false;
  const auto stateBefore = machine->getCurrentSignInState();
  const auto data = [](const std::string& start) {
    return request("tessel.app.SignOutCommandNotificationData", startingAt(start));
  };

  context->m_forceQuit = true;
  EXPECT_EQ(SignOutControlCommand(request("tessel.app.SignOutCommand", signal("n-1"))), "");
  EXPECT_EQ(SignOutControlCommandNotificationHandler(data("1700000005000")), "");
  EXPECT_THAT(dataRequests(), IsEmpty()) << "ignored during a force quit";
  context->m_forceQuit = false;

  SignOutControlCommand(request("tessel.app.SignOutCommand", signal("n-1")));
  EXPECT_EQ(dataRequests().size(), 1U);
  SignOutControlCommandNotificationHandler(data("1699999999000"));
  EXPECT_EQ(machine->getCurrentSignInState(), stateBefore) << "issued before the sign-in";
  EXPECT_NE(machine->getCurrentSignInErrorState(), M::TOLLAN_GENERIC_ERROR_STATE);

  SignOutControlCommandNotificationHandler(data("1700000005000"));
  EXPECT_EQ(machine->getCurrentSignInState(), M::WAITING_SIGN_OUT_ENABLE);
}

TEST_F(RemoteCommandsTest, TheSelfUpdateTriggerIsThrottledAndForcedOnlyByAnExactTrue) {
  os::Clock::advance(1h);  // the launch's time and the throttle's both come from the library's clock
  SelfUpdateStateMachine* selfUpdate = context->getSelfUpdateStateMachineObj();
  const auto now = static_cast<std::time_t>(os::Clock::unixSeconds());
  context->m_selfUpdateLaunchTime = now - (minTimeBwTwoSelfUpdateTriggerRequests - 1);
  EXPECT_EQ(TidewellTriggerSelfUpdateRequest(request("sync.out.broadcast.app.needsupdate", "true")), "false");
  EXPECT_TRUE(log.contains("Ignoring this selfupdate trigger request."));

  context->m_selfUpdateLaunchTime = now - minTimeBwTwoSelfUpdateTriggerRequests;
  EXPECT_EQ(TidewellTriggerSelfUpdateRequest(request("sync.out.broadcast.app.needsupdate", "true")), "true");
  EXPECT_FALSE(selfUpdate->m_launchUIIfNotRunning) << "no valid token";
  EXPECT_EQ(context->m_selfUpdateLaunchTime, now - minTimeBwTwoSelfUpdateTriggerRequests) << "nothing was launched";

  signIn();
  context->m_selfUpdateChecked = true;
  EXPECT_EQ(TidewellTriggerSelfUpdateRequest(request("sync.out.broadcast.app.needsupdate", "true")), "true");
  EXPECT_FALSE(selfUpdate->m_launchUIIfNotRunning) << "a deferred check is pending";
  context->m_selfUpdateChecked = false;

  EXPECT_EQ(TidewellTriggerSelfUpdateRequest(request("sync.out.broadcast.app.needsupdate", "TRUE")), "true");
  EXPECT_FALSE(selfUpdate->m_launchUIIfNotRunning);
  EXPECT_GT(context->m_selfUpdateLaunchTime, now - minTimeBwTwoSelfUpdateTriggerRequests) << "a workflow was launched";
  EXPECT_EQ(TidewellTriggerSelfUpdateRequest(request("sync.out.broadcast.app.needsupdate", "true")), "false")
      << "just launched";
  context->m_selfUpdateLaunchTime = 0;
  EXPECT_EQ(TidewellTriggerSelfUpdateRequest(request("sync.out.broadcast.app.needsupdate", "true")), "true");
  EXPECT_TRUE(selfUpdate->m_launchUIIfNotRunning);
  selfUpdate->m_launchUIIfNotRunning = false;

  context->m_loadWorkflowTime = 1700000000;
  context->m_selfUpdateLaunchTime = 0;
  EXPECT_EQ(ForceSelfUpdateControlCommandHandler(
                request("tessel.app.ForceSelfUpdateCommandNotificationData", startingAt("1700000009000"))),
            "true");
  EXPECT_TRUE(selfUpdate->m_launchUIIfNotRunning) << "the forced command goes through the trigger with its flag";
  selfUpdate->m_launchUIIfNotRunning = false;
  EXPECT_EQ(SelfUpdateControlCommandHandler(
                request("tessel.app.SelfUpdateCommandNotificationData", startingAt("1600000000000"))),
            "");
}

}  // namespace
