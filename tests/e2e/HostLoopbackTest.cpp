#include <functional>
#include <thread>

#include "platform/xml/XmlReader.h"
#include "standins/host/Host.h"
#include "tests/support/RootTest.h"

using standins::Host;
using standins::HostMessage;

namespace {

class HostLoopbackTest : public RootTest {
protected:
  Host host{standins::builtFile("libhearth-loopback.so")};
  // Compared as text with the thread the library reports, so both sides must hash the thread id
  // alike.
  const std::string here = std::to_string(std::hash<std::thread::id>{}(std::this_thread::get_id()));
};

TEST_F(HostLoopbackTest, ASynchronousMessageToTheLibraryReentersOnTheSendersThread) {
  ASSERT_EQ(host.initialize(), 0);
  const std::string reply = host.send(HostMessage::toLibrary("Loop", "sync")).text;
  const XmlReader where(reply);
  EXPECT_EQ(where.text("/where/thread"), here) << reply;
  // Two calls into the library are on the stack: the test's send, and the one nested inside it.
  EXPECT_EQ(where.text("/where/depth"), "2") << reply;
}

TEST_F(HostLoopbackTest, AnAsynchronousMessageToTheLibraryComesBackLaterOnTheHostsThread) {
  ASSERT_EQ(host.initialize(), 0);
  EXPECT_EQ(host.send(HostMessage::toLibrary("Loop", "async")).text, "");
  // The empty reply above carries no result, so the test has to wait for this message before it
  // can read one.
  const auto report = host.waitForMessage("Report");
  ASSERT_TRUE(report);
  const XmlReader where(report->xmlData);
  EXPECT_NE(where.text("/where/thread"), here);
  EXPECT_EQ(where.text("/where/depth"), "1");
  EXPECT_EQ(host.received().front().message, "Looped");
}

TEST_F(HostLoopbackTest, AScriptedReplyTakesPrecedenceAndMayCallTheLibraryAgain) {
  ASSERT_EQ(host.initialize(), 0);
  // The handler runs while the library's own call is still open, and sends into it again. "Other"
  // must answer with empty text, or the reply would be more than "scripted".
  host.respond("Looped",
               [&](const HostMessage&) { return "scripted" + host.send(HostMessage::toLibrary("Other")).text; });
  EXPECT_EQ(host.send(HostMessage::toLibrary("Loop", "sync")).text, "scripted");
  // A zero timeout checks only what has already arrived.
  EXPECT_FALSE(host.waitForMessage("Report", 0ms));
  EXPECT_EQ(host.repliesReleased(), 1);
  EXPECT_EQ(host.strayReleases(), 0);
}

TEST_F(HostLoopbackTest, TheExtensionsAnswerLikeTheirRealCounterparts) {
  ASSERT_EQ(host.initialize(), 0);
  // A request has four parts split by "|": target, message, sync or async, and payload.
  const auto relay = [&](const std::string& request) {
    return host.send(HostMessage::toLibrary("Relay", request)).text;
  };
  const std::string get =
      "ZetPrefs_CoreExt|GetValue|sync|<zetprefs><appID>tessel.container</appID><key>TOLLAN_ENV</key>"
      "<default>PROD</default><encrypted>false</encrypted></zetprefs>";
  EXPECT_EQ(relay(get), "PROD");
  EXPECT_EQ(relay("ZetPrefs_CoreExt|SetValue|sync|<zetprefs><appID>tessel.container</appID><key>TOLLAN_ENV</key>"
                  "<value>STG</value><encrypted>false</encrypted><persist>true</persist></zetprefs>"),
            "Success");
  // The request still names PROD as its default, so STG can only come from the stored value; once
  // that is cleared, the same request gives PROD again.
  EXPECT_EQ(relay(get), "STG");
  // Read from the host directly, without the library in between.
  EXPECT_EQ(host.preference("tessel.container", "TOLLAN_ENV"), "STG");
  EXPECT_EQ(relay("ZetPrefs_CoreExt|ClearValue|sync|<zetprefs><appID>tessel.container</appID><key>TOLLAN_ENV</key>"
                  "</zetprefs>"),
            "Success");
  EXPECT_EQ(relay(get), "PROD");
  host.setLocalConfigPath("/config/ZetConfig.xml");
  EXPECT_EQ(relay("ZetPrefs_CoreExt|GetLocalConfigXmlPath|sync|<zetprefs><appID>tessel.container</appID></zetprefs>"),
            "/config/ZetConfig.xml");

  host.setLocale("fr_CA");
  EXPECT_EQ(relay("LocManager_CoreExt|GetLocaleForApplet|sync|<data/>"), "fr_CA");
  host.setLocalizedString("QUIT_LABEL", "Quitter");
  EXPECT_EQ(relay("LocManager_CoreExt|LocalizeData|sync|<localize><localizeData><data>QUIT_LABEL</data></localizeData>"
                  "</localize>"),
            "<localizedData><data>Quitter</data></localizedData>");
  EXPECT_EQ(relay("LocManager_CoreExt|LocalizeData|sync|<localize><localizeData><data>NOBODY_KNOWS</data>"
                  "</localizeData></localize>"),
            "<undefined/>");

  EXPECT_EQ(relay("Analytics_CoreExt|TrackEvent|async|<event/>"), "");
  // The event is sent asynchronously, so the deliveries must finish before the events are counted.
  ASSERT_TRUE(host.drain());
  ASSERT_EQ(host.analyticsEvents().size(), 1U);
  EXPECT_EQ(host.analyticsEvents().front().xmlData, "<event/>");
  EXPECT_EQ(relay("Nobody|Anything|sync|"), "");
}

}  // namespace

TEST_F(HostLoopbackTest, TheCoreNamesLoadsAndUnloadsItsPanelsWhichAnswerForThemselves) {
  ASSERT_EQ(host.initialize(), 0);
  host.addPanel({.name = "Apps", .order = 2, .answers = {{"canQuit", "<response><canQuit>0</canQuit></response>"}}});
  host.addPanel({.name = "Broken", .order = 1, .loads = false});
  host.addPanel({.name = "Child", .relativeName = "Apps"});
  host.setApplicationVersion("6.1.0");
  const auto relay = [&](const std::string& request) {
    return host.send(HostMessage::toLibrary("Relay", request)).text;
  };

  const XmlReader info(relay("Core:Core|GetAppletRelationshipInfo|sync|"));
  // Broken is listed although it can't load, and the names follow the order of adding: Apps with
  // order 2 comes before Broken with order 1.
  EXPECT_EQ(info.texts("//applet_relationship_element[relationship='PanelOf']/name"),
            (std::vector<std::string>{"Apps", "Broken", "Child"}));
  EXPECT_EQ(info.text("//applet_relationship_element[name='Apps']/relative_order"), "2");
  EXPECT_EQ(info.text("//applet_relationship_element[name='Child']/relative_name"), "Apps");

  EXPECT_EQ(XmlReader(relay("Core:Apps_BL|LoadApplet|sync|<applet/>")).text("//instanceID"), "Apps_BL-instance");
  // A failed load shows as an empty instance id, and the panel stays out of the loaded list.
  EXPECT_EQ(XmlReader(relay("Core:Broken_BL|LoadApplet|sync|<applet/>")).text("//instanceID"), "");
  EXPECT_EQ(host.loadedPanels(), std::vector<std::string>{"Apps_BL"});
  // Here the relative's name carries the "_BL" suffix, while the list above gives plain "Apps".
  EXPECT_EQ(XmlReader(relay("Core:|GetAppletRelation|sync|<data><appletID>Child_BL</appletID></data>"))
                .text("/data/relative_name"),
            "Apps_BL");
  EXPECT_EQ(relay("Core:Core|GetCurrentApplicationVersion|sync|"), "6.1.0");
  EXPECT_EQ(relay("Apps_BL|canQuit|sync|"), "<response><canQuit>0</canQuit></response>");
  // Apps was given an answer for "canQuit" only, so another message gets empty text.
  EXPECT_EQ(relay("Apps_BL|GetMenuList|sync|"), "");
  relay("Core:Apps_BL|UnloadApplet|sync|<applet/>");
  EXPECT_TRUE(host.loadedPanels().empty());
}
