#include "core/ApplicationContext.h"
#include "core/ExternalGateway.h"
#include "core/HostBridgeFunctions.h"
#include "selfupdate/SelfUpdateStateMachine.h"
#include "tests/core/FakeHost.h"
#include "tests/support/RootTest.h"
#include "tests/support/XmlMatchers.h"

namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;

class HostBridgeFunctionsTest : public RootTest {
protected:
  HostBridgeFunctionsTest() { context.getExternalGateway()->registerHost(&host.structure); }
  ~HostBridgeFunctionsTest() override { ApplicationContext::DestroyInstance(); }

  FakeHost host;
  ApplicationContext& context = *ApplicationContext::GetInstance();
};

TEST_F(HostBridgeFunctionsTest, AnAppletIsHiddenByThePanelNameBeforeItsType) {
  context.m_hiddenPanels.set({"appspanel", "panel"});
  for (const auto& [applet, hidden] : {std::pair{"AppsPanel_BL", true},
                                       {"APPSPANEL", true},
                                       {"Panel", true},
                                       {"Apps_Panel", false},
                                       {"", false},
                                       {"_appspanel", false}}) {
    EXPECT_EQ(isAppletHidden(applet), hidden) << applet;
  }
}

TEST(HostBridgeTextTest, SplittingAndVersionsFollowTheirOwnRules) {
  struct Split {
    const char *text, *delimiters;
    std::vector<std::string> pieces;
  };
  for (const auto& [text, delimiters, pieces] : {Split{"a;b,c", ",;", {"a", "b", "c"}},
                                                 {"a,,b", ",", {"a", "", "b"}},
                                                 {"a,", ",", {"a", ""}},
                                                 {"abc", ",", {"abc"}},
                                                 {"", ",", {""}},
                                                 {"a,b", "", {"a,b"}}}) {
    EXPECT_THAT(splitString(text, delimiters), ElementsAreArray(pieces)) << text;
  }
  EXPECT_EQ(CompareNumericalVersion("10.0", "9.9"), 1);
  EXPECT_EQ(CompareNumericalVersion("1.2", "1.2"), 0);
  EXPECT_EQ(CompareNumericalVersion("1.2", "1.2.1"), -1);
  EXPECT_EQ(CompareNumericalVersion("1.2.0", "1.2"), 1);

  std::string xml;
  createShowTabRequestXml(xml, "Apps<UI>", "1.0");
  EXPECT_THAT(xml, SameXml("<data><TabId>Apps&lt;UI&gt;</TabId><TabVersion>1.0</TabVersion></data>"));
}

TEST_F(HostBridgeFunctionsTest, SelfUpdateIsAllowedUnlessAdministrationSaysOtherwise) {
  EXPECT_TRUE(isSelfUpdateEnabled(true)) << "no setting";
  context.m_adminDisabledFeatures.set({{"selfupdate", "True"}});
  EXPECT_TRUE(isSelfUpdateEnabled(true));
  context.m_adminDisabledFeatures.set({{"selfupdate", "FALSE"}});
  EXPECT_FALSE(isSelfUpdateEnabled(false));
  EXPECT_TRUE(host.sent("tessel.analytics.solk.sendEvent").empty()) << "no analytics unless asked";
  context.m_adminDisabledFeatures.set({{"selfupdate", ""}});
  EXPECT_FALSE(isSelfUpdateEnabled(true));
  const auto events = host.sent("tessel.analytics.solk.sendEvent");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_THAT(events[0].xmlData, XmlAt("//eventCode", testing::Eq("TESSEL_SELF_UPDATE_DISABLED")));
  EXPECT_THAT(events[0].xmlData, XmlAt("//eventParam[@name='reasonCode']", testing::Eq("SERVICE_CONFIG")));
  EXPECT_TRUE(log.contains("sendSelfUpdateDisabledAnalytics | ErrorCode:1 SubErrorCode:-1"))
      << "the machine reports the service configuration as well";
}

TEST_F(HostBridgeFunctionsTest, TheSelfUpdatePreferenceIsReadAgainOnlyBeforeAnUpdateIsUnderWay) {
  SelfUpdateStateMachine& selfUpdate = *SelfUpdateStateMachine::getInstance();
  for (const auto& [state, reread] : {std::pair{SU_EXIT_STATE, true},
                                      {SU_CHECK_FOR_UPDATE_STATE, true},
                                      {SU_UPDATE_AVAILABLE_STATE, false},
                                      {SU_UPDATE_RUNNING_STATE, false}}) {
    selfUpdate.m_currentState = state;
    log.clear();
    EXPECT_TRUE(isSelfUpdateEnabled(false));
    EXPECT_EQ(log.contains("readPrefAndUpdateService entered"), reread) << state;
  }
  selfUpdate.m_currentState = SU_EXIT_STATE;
}

TEST_F(HostBridgeFunctionsTest, ObserversAreRegisteredWithTheNotificationEngineEvenWithoutANamespace) {
  sendRegisterMessageRequestToZolm("t<1>", "s", "ns");
  sendRegisterMessageRequestToZolm("t", "s", "");
  const auto sent = host.sent("RegisterObservers");
  ASSERT_EQ(sent.size(), 2u);
  for (const auto& one : sent) {
    EXPECT_EQ(one.targetType + " " + one.targetID + " " + one.targetVersion, "Applet CaddoEngine 1.0");
    EXPECT_TRUE(one.isAsync);
  }
  EXPECT_THAT(sent[0].xmlData, XmlAt("/data/observersList/type", testing::Eq("t<1>")));
  EXPECT_THAT(sent[0].xmlData, XmlAt("/data/observersList/subtype", testing::Eq("s")));
  EXPECT_THAT(sent[0].xmlData, XmlAt("/data/namespace", testing::Eq("ns")));
  EXPECT_EQ(sent[1].xmlData, "");
}

TEST_F(HostBridgeFunctionsTest, SmallSendsAskTheHostAndReadItsReplyExactly) {
  std::string online = "true";
  host.reply = [&](const FakeHost::Sent&) { return online; };
  EXPECT_TRUE(IsConnectedToInternet());
  for (const char* reply : {"TRUE", "true ", "", "1"}) {
    online = reply;
    EXPECT_FALSE(IsConnectedToInternet()) << reply;
  }
  const auto asked = host.sent("IsOnline");
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked[0].targetType, "Core");
  EXPECT_EQ(asked[0].xmlData, "<valid/>");
  EXPECT_FALSE(asked[0].isAsync);

  std::string unused;
  sendClearPrefCacheToUI(unused);
  const auto cleared = host.sent("ClearPrefCache");
  ASSERT_EQ(cleared.size(), 1u);
  EXPECT_EQ(cleared[0].targetID, "YarrowContainer_Native");
  EXPECT_THAT(cleared[0].xmlData, SameXml("<message><global>true</global></message>"));

  std::string selected = "on";
  std::string resolved = "off";
  sendAnalyticsForChangeInUpToDateCheckState(selected, resolved);
  const auto events = host.sent("tessel.analytics.solk.sendEvent");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_THAT(events[0].xmlData, XmlAt("//eventParam[@name='User_Selected_State']", testing::Eq("on")));
  EXPECT_THAT(events[0].xmlData, XmlAt("//eventParam[@name='Actual_Resolved_State']", testing::Eq("off")));
  EXPECT_THAT(events[0].xmlData, XmlAt("//eventSubCode", testing::Eq("NULL_SUB_CODE")));
}

}  // namespace
