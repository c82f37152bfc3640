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
  const std::string here = std::to_string(std::hash<std::thread::id>{}(std::this_thread::get_id()));
};

TEST_F(HostLoopbackTest, ASynchronousMessageToTheLibraryReentersOnTheSendersThread) {
  ASSERT_EQ(host.initialize(), 0);
  const std::string reply = host.send(HostMessage::toLibrary("Loop", "sync")).text;
  const XmlReader where(reply);
  EXPECT_EQ(where.text("/where/thread"), here) << reply;
  EXPECT_EQ(where.text("/where/depth"), "2") << reply;
}

TEST_F(HostLoopbackTest, AnAsynchronousMessageToTheLibraryComesBackLaterOnTheHostsThread) {
  ASSERT_EQ(host.initialize(), 0);
  EXPECT_EQ(host.send(HostMessage::toLibrary("Loop", "async")).text, "");
  const auto report = host.waitForMessage("Report");
  ASSERT_TRUE(report);
  const XmlReader where(report->xmlData);
  EXPECT_NE(where.text("/where/thread"), here);
  EXPECT_EQ(where.text("/where/depth"), "1");
  EXPECT_EQ(host.received().front().message, "Looped");
}

TEST_F(HostLoopbackTest, AScriptedReplyTakesPrecedenceAndMayCallTheLibraryAgain) {
  ASSERT_EQ(host.initialize(), 0);
  host.respond("Looped",
               [&](const HostMessage&) { return "scripted" + host.send(HostMessage::toLibrary("Other")).text; });
  EXPECT_EQ(host.send(HostMessage::toLibrary("Loop", "sync")).text, "scripted");
  EXPECT_FALSE(host.waitForMessage("Report", 0ms));
  EXPECT_EQ(host.repliesReleased(), 1);
  EXPECT_EQ(host.strayReleases(), 0);
}

TEST_F(HostLoopbackTest, TheExtensionsAnswerLikeTheirRealCounterparts) {
  ASSERT_EQ(host.initialize(), 0);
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
  EXPECT_EQ(relay(get), "STG");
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
  host.setLocalizedString("$$$/Quit", "Quitter");
  EXPECT_EQ(relay("LocManager_CoreExt|LocalizeData|sync|<localize><localizeData><data>$$$/Quit</data></localizeData>"
                  "</localize>"),
            "<localizedData><data>Quitter</data></localizedData>");
  EXPECT_EQ(relay("LocManager_CoreExt|LocalizeData|sync|<localize><localizeData><data>$$$/Other</data></localizeData>"
                  "</localize>"),
            "<undefined/>");

  EXPECT_EQ(relay("Analytics_CoreExt|TrackEvent|async|<event/>"), "");
  ASSERT_TRUE(host.drain());
  ASSERT_EQ(host.analyticsEvents().size(), 1U);
  EXPECT_EQ(host.analyticsEvents().front().xmlData, "<event/>");
  EXPECT_EQ(relay("Nobody|Anything|sync|"), "");
}

}  // namespace
