#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/XmlMatchers.h"
#include "ui/AlertData.h"
#include "ui/AlertWithListData.h"
#include "ui/DockData.h"
#include "ui/HeaderBarData.h"
#include "ui/NotificationIconData.h"
#include "ui/PinData.h"
#include "ui/ProxyCredentials.h"
#include "ui/SelfUpdateData.h"
#include "ui/StatusBarData.h"
#include "ui/TrayNotificationData.h"

namespace {

using testing::ElementsAre;

TEST(StatusBarDataTest, WritesEveryChildWithTheReceiverLast) {
  StatusBarData bar;
  bar.message = "Syncing <3> files";
  bar.actionType = StatusBarData::ActionText;
  bar.imageType = StatusBarData::spinner;
  EXPECT_THAT(bar.toXmlString(),
              SameXml("<StatusBar><message>Syncing &lt;3&gt; files</message><progress/><actionText/>"
                      "<imageType>spinner</imageType><actionType>text</actionType><onActionMessage/><context/>"
                      "<ActionReceiverClientInfo><id/><version/><instanceId/></ActionReceiverClientInfo></StatusBar>"));

  const StatusBarData back(bar.toXmlString());
  EXPECT_EQ(back.message, "Syncing <3> files");
  EXPECT_EQ(back.imageType, StatusBarData::spinner);
  EXPECT_EQ(back.actionType, StatusBarData::ActionNone) << "text is written, never read";
}

TEST(StatusBarDataTest, ReadsEachFieldByItsOwnQuery) {
  const StatusBarData bar(
      "<StatusBar><imageType>pause</imageType><actionType>resume</actionType>"
      "<onActionMessage>Resume</onActionMessage><x><ActionReceiverClientInfo><id>Files_BL</id>"
      "<version>2.0</version><instanceId>7</instanceId></ActionReceiverClientInfo></x></StatusBar>");
  EXPECT_EQ(bar.imageType, StatusBarData::pause);
  EXPECT_EQ(bar.actionType, StatusBarData::ActionResume);
  EXPECT_EQ(bar.onActionMessage, "Resume");
  EXPECT_EQ(bar.receiver, (ActionReceiverClientInfo{"Files_BL", "2.0", "7"})) << "the receiver is found at any depth";

  for (const char* word : {"Pause", "", "text", "spinner "})
    EXPECT_EQ(StatusBarData::getActionTypeFromString(word), StatusBarData::ActionNone) << word;
  EXPECT_EQ(StatusBarData::getStringOfImageType(static_cast<StatusBarData::ImageType>(9)), "none");
}

TEST(HeaderBarDataTest, ReadsFlagsNumbersAndTheDataMap) {
  const HeaderBarData bar(
      "<HeaderBar><showButton>true</showButton><glowIcon>TRUE</glowIcon><color>3px</color>"
      "<actionMessage>Go</actionMessage><headerBarState>2</headerBarState></HeaderBar>");
  EXPECT_TRUE(bar.showButton);
  EXPECT_FALSE(bar.glowIcon);
  EXPECT_EQ(bar.color, 3);
  EXPECT_EQ(bar.headerBarState, 2);
  EXPECT_EQ(bar.getData("actionMessage"), "Go");
  EXPECT_EQ(bar.getData("absent"), "");
  EXPECT_TRUE(bar.hasActionReceiver());
  EXPECT_FALSE(HeaderBarData("<HeaderBar><actionMessage/></HeaderBar>").hasActionReceiver());

  for (const char* state : {"01", "4", "", " 1", "-1"})
    EXPECT_EQ(HeaderBarData(std::string("<HeaderBar><headerBarState>") + state + "</headerBarState></HeaderBar>")
                  .headerBarState,
              0)
        << state;
}

TEST(HeaderBarDataTest, WritesTheDataMapFirstThenTheFields) {
  HeaderBarData bar;
  bar.data = {{"b", "2"}, {"a", "1"}};
  bar.buttonText = "Update";
  bar.headerBarState = 3;
  EXPECT_THAT(bar.toXmlString(), SameXml("<HeaderBar><a>1</a><b>2</b><progress/><showButton>false</showButton>"
                                         "<buttonText>Update</buttonText><glowIcon>false</glowIcon><color>0</color>"
                                         "<headerBarState>3</headerBarState></HeaderBar>"));
}

TEST(DockAndPinDataTest, ParsedRecordsDefaultWhatTheyDoNotFind) {
  const DockData count("<Dock><count>7</count></Dock>");
  EXPECT_FALSE(count.showCount);
  EXPECT_EQ(count.count, 7);
  const DockData garbage("not xml");
  EXPECT_TRUE(garbage.showCount);
  EXPECT_EQ(garbage.count, 0);
  EXPECT_THAT(DockData().toXmlString(), SameXml("<Dock><showCount>true</showCount><count>0</count></Dock>"));

  EXPECT_THAT(PinData().toXmlString(), SameXml("<PinData><type>none</type><index>-1</index></PinData>"));
  const PinData pin("<PinData><type>error</type></PinData>");
  EXPECT_EQ(pin.type, PinData::error);
  EXPECT_EQ(pin.index, 0);
  EXPECT_EQ(PinData("<PinData><type>Error</type></PinData>").type, PinData::none);
}

TEST(NotificationIconDataTest, TypesMatchExactlyAndCountsKeepTheirSign) {
  for (const auto& [word, type] : {std::pair{"sync", NotificationIconData::sync},
                                   {"syncerror", NotificationIconData::syncerror},
                                   {"badge", NotificationIconData::badge},
                                   {"syncpaused", NotificationIconData::syncpaused},
                                   {"offline", NotificationIconData::offline},
                                   {"Offline", NotificationIconData::normal},
                                   {"normal", NotificationIconData::normal},
                                   {"", NotificationIconData::normal}})
    EXPECT_EQ(NotificationIconData::getIconTypeFromString(word), type) << word;

  NotificationIconData icon;
  icon.iconType = NotificationIconData::badge;
  icon.count = -3;
  EXPECT_THAT(icon.toXmlString(), SameXml("<NotificationIconData><iconType>badge</iconType>"
                                          "<showCount>false</showCount><count>-3</count></NotificationIconData>"));
  const NotificationIconData back(icon.toXmlString());
  EXPECT_EQ(back.count, -3);
  EXPECT_EQ(back.iconType, NotificationIconData::badge);
}

TEST(TrayNotificationDataTest, OnlyTheActivityFlagIgnoresCase) {
  const TrayNotificationData tray(
      "<TrayNotificationData><activityRequired>TRUE</activityRequired>"
      "<contextHasLocalizationInfo>TRUE</contextHasLocalizationInfo>"
      "<iconType>error</iconType></TrayNotificationData>");
  EXPECT_TRUE(tray.activityRequired);
  EXPECT_FALSE(tray.contextHasLocalizationInfo);
  EXPECT_EQ(tray.iconType, TrayNotificationData::error);

  EXPECT_THAT(TrayNotificationData().toXmlString(),
              SameXml("<TrayNotificationData><iconType>info</iconType><title/><message/><notificationID/>"
                      "<activityRequired>false</activityRequired><onActionMessage/><context/>"
                      "<contextHasLocalizationInfo>false</contextHasLocalizationInfo>"
                      "<ActionReceiverClientInfo><id/><version/><instanceId/></ActionReceiverClientInfo>"
                      "</TrayNotificationData>"));
}

TEST(AlertDataTest, RoundTripsEveryField) {
  AlertData alert;
  alert.visibilityState = AlertData::no_network_retryafter;
  alert.showIcon = true;
  alert.iconType = AlertData::warn;
  alert.titleText = "No connection";
  alert.alertText = "Check <your> network & retry";
  alert.isModal = true;
  alert.isAutoRetry = true;
  alert.onActionMessage = "Retry";
  alert.context = "<ctx>1</ctx>";
  alert.okText = "OK";
  alert.cancelText = "Cancel";
  alert.ActionReceiverClientInfo = {"Apps_BL", "1.0", "i-1"};

  const AlertData back(alert.toXmlString());
  EXPECT_EQ(back.visibilityState, AlertData::no_network_retryafter);
  EXPECT_TRUE(back.showIcon && back.isModal && back.isAutoRetry);
  EXPECT_EQ(back.iconType, AlertData::warn);
  EXPECT_EQ(back.titleText, alert.titleText);
  EXPECT_EQ(back.alertText, alert.alertText);
  EXPECT_EQ(back.onActionMessage, "Retry");
  EXPECT_EQ(back.context, "<ctx>1</ctx>");
  EXPECT_EQ(back.okText + back.cancelText, "OKCancel");
  EXPECT_EQ(back.ActionReceiverClientInfo, alert.ActionReceiverClientInfo);
}

TEST(AlertDataTest, UnknownWordsAndBrokenTextGiveTheDefaults) {
  for (const char* word : {"No_Network", "", "modal ", "none"})
    EXPECT_EQ(AlertData::getScrimTypeFromString(word), AlertData::no_network) << word;
  EXPECT_EQ(AlertData::getScrimTypeFromString("hide_modal"), AlertData::hide_modal);
  EXPECT_EQ(AlertData::getAlertIconTypeFromString("Warn"), AlertData::panel);

  AlertData outOfRange;
  outOfRange.visibilityState = static_cast<AlertData::ScrimType>(7);
  EXPECT_THAT(outOfRange.toXmlString(), XmlAt("/AlertData/visibilityState", "no_network"));

  const AlertData garbage("<AlertData><isAutoRetry>TRUE</isAutoRetry>");
  EXPECT_EQ(garbage.visibilityState, AlertData::no_network);
  EXPECT_EQ(garbage.iconType, AlertData::panel);
  EXPECT_FALSE(garbage.isAutoRetry);
  EXPECT_FALSE(AlertData("<AlertData><isAutoRetry>TRUE</isAutoRetry></AlertData>").isAutoRetry);
}

TEST(AlertWithListDataTest, ReadsEntriesByNameInDocumentOrder) {
  const AlertWithListData list(
      "<AlertWithList><type>float</type><iconType>FilesError</iconType><tertiatyButtonText>Later</tertiatyButtonText>"
      "<messages>"
      "<message><onActionMessage>A</onActionMessage><heading>one</heading><extra>x</extra></message>"
      "<message><iconType>none</iconType><heading>two</heading></message>"
      "<message><iconType>None</iconType><heading>three</heading></message>"
      "</messages></AlertWithList>");
  EXPECT_EQ(list.type, AlertWithListData::float_);
  EXPECT_EQ(list.iconType, AlertWithListData::FilesError);
  EXPECT_EQ(list.tertiatyButtonText, "Later");
  ASSERT_EQ(list.messages.size(), 3u);
  EXPECT_EQ(list.messages[0].heading, "one");
  EXPECT_EQ(list.messages[0].onActionMessage, "A");
  EXPECT_EQ(list.messages[0].iconType, AlertWithListData::none) << "an entry without an icon keeps none";
  EXPECT_EQ(list.messages[1].iconType, AlertWithListData::none);
  EXPECT_EQ(list.messages[2].iconType, AlertWithListData::warning);

  const AlertWithListData back(list.toXmlString());
  EXPECT_EQ(back.type, AlertWithListData::float_);
  ASSERT_EQ(back.messages.size(), 3u);
  EXPECT_EQ(back.messages[2].heading, "three");
  EXPECT_EQ(back.messages[2].iconType, AlertWithListData::warning);
}

TEST(AlertWithListDataTest, WritesChildrenInTheirFixedOrder) {
  AlertWithListData list;
  list.iconType = static_cast<AlertWithListData::AlertWithListIconType>(3);
  list.addMessageDetails({"h", "s", "l", "c", "m", AlertWithListData::warning});
  EXPECT_THAT(list.toXmlString(),
              SameXml("<AlertWithList><type>modal</type><title/><heading/><subHeading/><picture/><linkText/>"
                      "<iconType>AppsError</iconType><onActionMessage/><sendViaMainThread>false</sendViaMainThread>"
                      "<context/><ActionReceiverClientInfo><id/><version/><instanceId/></ActionReceiverClientInfo>"
                      "<okText/><cancelText/><tertiatyButtonText/><messages><message><heading>h</heading>"
                      "<subHeading>s</subHeading><linkText>l</linkText><iconType>warning</iconType>"
                      "<context>c</context><onActionMessage>m</onActionMessage></message></messages>"
                      "</AlertWithList>"));
  EXPECT_EQ(AlertWithListData::getAlertTypeFromString("Float"), AlertWithListData::modal);
}

TEST(SelfUpdateDataTest, ArgumentsGoOutInKeyOrder) {
  const SelfUpdateData data{{{"b", "2"}, {"a", "1"}}};
  EXPECT_THAT(selfUpdateDataToXmlString(data),
              SameXml("<SelfUpdateData><arguments><argument><key>a</key><value>1</value></argument>"
                      "<argument><key>b</key><value>2</value></argument></arguments></SelfUpdateData>"));
  EXPECT_THAT(selfUpdateDataToXmlString({}), SameXml("<SelfUpdateData><arguments/></SelfUpdateData>"));
}

TEST(ProxyCredentialsTest, AMissingElementLeavesItsField) {
  ProxyCredentials credentials{"old-user", "old-secret"};
  EXPECT_TRUE(
      parseProxyCredentialsXml("<proxy-preferences><proxy-user>alice</proxy-user></proxy-preferences>", credentials));
  EXPECT_EQ(credentials.userName, "alice");
  EXPECT_EQ(credentials.password, "old-secret");
  EXPECT_FALSE(parseProxyCredentialsXml("<proxy-preferences>", credentials));
  EXPECT_EQ(credentials.userName, "alice");
}

}  // namespace
