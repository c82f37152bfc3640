#include <map>
#include <string>
#include <tuple>

#include "platform/xml/XmlReader.h"
#include "tests/core/HandlerTest.h"
#include "ui/ErrorDialogManager.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

class ServiceRequestHandlersTest : public HandlerTest {
protected:
  static ApplicationContext& context() { return *ApplicationContext::GetInstance(); }

  std::vector<std::string> namesSentTo(const std::string& target) const {
    std::vector<std::string> names;
    for (const auto& sent : host.sent())
      if (sent.targetID == target) names.push_back(sent.message);
    return names;
  }
};

TEST_F(ServiceRequestHandlersTest, TheDesktopServiceStartsTheWorkflowOnlyOnce) {
  EXPECT_EQ(handle(fromPanel("StartDunmoreWorkflow", "")), "true");
  const auto begin = host.sent("BeginWorkflow");
  ASSERT_EQ(begin.size(), 1U);
  EXPECT_EQ(begin[0].targetType, "Applet");
  EXPECT_EQ(begin[0].targetID, "ZetHearth_core");
  EXPECT_EQ(begin[0].targetVersion, "1.0");
  EXPECT_TRUE(begin[0].isAsync);
  EXPECT_TRUE(begin[0].mainThread);
  EXPECT_EQ(begin[0].xmlData, "");

  host.clear();
  context().m_begun = true;
  EXPECT_EQ(handle(fromPanel("StartDunmoreWorkflow", "")), "true");
  EXPECT_THAT(host.sent(), IsEmpty()) << "start-up has begun already";
}

TEST_F(ServiceRequestHandlersTest, ActionsAreLookedUpByListAndPhase) {
  context().m_appsActions.set({{"list-1", {{"install", "<actions><a/></actions>"}, {"", "<actions><none/></actions>"}}},
                               {"", {{"launch", "<actions><bare/></actions>"}}}});
  for (const auto& [payload, reply] : {
           std::pair{"<data><actionListID>list-1</actionListID><phase>install</phase></data>",
                     "<actions><a/></actions>"},
           {"<data><actionListID>list-1</actionListID><phase>update</phase></data>", ""},
           {"<data><actionListID>list-9</actionListID><phase>install</phase></data>", ""},
           {"<data><actionListID>list-1</actionListID></data>", "<actions><none/></actions>"},
           {"<data><phase>launch</phase></data>", "<actions><bare/></actions>"},
           {"not xml", ""},
       }) {
    EXPECT_EQ(handle(fromPanel("GetActionsForId", payload)), reply) << payload;
  }
}

TEST_F(ServiceRequestHandlersTest, ANotificationFetchReachesTheEngineUnchangedOnlyWithAValidToken) {
  const std::string request = R"(<fetch kind="all"><since>17</since></fetch>)";
  EXPECT_EQ(handle(fromPanel("FetchNotificationFromPellam", request)), "");
  EXPECT_THAT(namesSentTo("CaddoEngine"), IsEmpty());
  EXPECT_TRUE(log.contains("Current User Access-Token is invalid. Ignoring the request"));

  signIn();
  EXPECT_EQ(handle(fromPanel("FetchNotificationFromPellam", "<fetch>")), "");
  EXPECT_THAT(namesSentTo("CaddoEngine"), IsEmpty());
  EXPECT_TRUE(log.contains("Inside FetchNotificationFromPellam: Parsing failed"));

  EXPECT_EQ(handle(fromPanel("FetchNotificationFromPellam", request)), "");
  const auto sent = host.sent("FetchNotifications");
  ASSERT_EQ(sent.size(), 1U);
  EXPECT_EQ(sent[0].targetID, "CaddoEngine");
  EXPECT_EQ(sent[0].xmlData, request);
  EXPECT_TRUE(sent[0].isAsync);
}

TEST_F(ServiceRequestHandlersTest, SelfUpdateIsDisabledOnlyByTheServiceConfigurationAndSilently) {
  for (const auto& [settings, disabled] : {std::pair{std::map<std::string, std::string>{}, "false"},
                                           {std::map<std::string, std::string>{{"selfupdate", "TRUE"}}, "false"},
                                           {std::map<std::string, std::string>{{"selfupdate", "false"}}, "true"},
                                           {std::map<std::string, std::string>{{"selfupdate", ""}}, "true"}}) {
    context().m_adminDisabledFeatures.set(settings);
    EXPECT_EQ(handle(fromPanel("isSelfUpdateDisabled", "")), disabled) << settings.size();
  }
  EXPECT_THAT(host.sent("tessel.analytics.solk.sendEvent"), IsEmpty()) << "the question reports nothing";
}

TEST_F(ServiceRequestHandlersTest, AReleaseNotesClickBringsTheMainWindowForward) {
  EXPECT_EQ(handle(fromPanel("onSelfUpdateReleaseNotesClicked", "<anything/>")), "true");
  const auto shown = host.sent("ShowContainerWindow");
  ASSERT_EQ(shown.size(), 1U);
  EXPECT_EQ(shown[0].targetID, "YarrowContainer_Native");
  EXPECT_FALSE(shown[0].isAsync);
}

TEST_F(ServiceRequestHandlersTest, ANoNetworkScrimAnswersItsAskerWithTheActionAndCancelAppended) {
  ErrorDialogManager& scrims = *context().getErrorDialogManager();
  EXPECT_EQ(handle(fromPanel("ShowNoNetworkScrim",
                             "<ClientInfo><id>Files_BL</id><version>2.0</version>"
                             "<onActionMessage>SyncAgain</onActionMessage></ClientInfo>")),
            "true");
  EXPECT_TRUE(scrims.isAnyScrimShown());
  const auto alerts = host.sent("ShowAlert");
  ASSERT_EQ(alerts.size(), 1U);
  const XmlReader shown(alerts[0].xmlData);
  EXPECT_EQ(shown.text("/AlertData/visibilityState"), "no_network");
  EXPECT_EQ(shown.text("/AlertData/isModal"), "true");

  scrims.triggerCancelClick();
  const auto answers = host.sent("SyncAgainCancel");
  ASSERT_EQ(answers.size(), 1U);
  EXPECT_EQ(answers[0].targetID, "Files_BL");
  EXPECT_EQ(answers[0].targetVersion, "2.0");
  scrims.stopThreads();
}

}  // namespace
