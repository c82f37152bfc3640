#include "core/ExternalGatewayBase.h"
#include "core/PrefsManagerWrapper.h"
#include "platform/xml/XmlBuilder.h"
#include "platform/xml/XmlReader.h"
#include "tests/core/FakeHost.h"
#include "tests/support/RootTest.h"
#include "tests/support/XmlMatchers.h"

namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::Pair;

class PrefsManagerWrapperTest : public RootTest {
protected:
  PrefsManagerWrapperTest() { gateway.registerHost(&host.structure); }

  /// The names of the request's children, in order.
  static std::vector<std::string> children(const FakeHost::Sent& sent) {
    std::vector<std::string> names;
    const XmlReader request(sent.xmlData);
    EXPECT_EQ(request.name(), "zetprefs");
    for (const XmlNode& child : request.children()) names.push_back(child.name());
    return names;
  }

  /// Answers the configuration request with `path`.
  void configAt(const std::string& path) {
    host.reply = [path](const FakeHost::Sent& sent) {
      return sent.message == "GetLocalConfigXmlPath" ? XmlBuilder("result").add("output", path).str() : "";
    };
  }

  FakeHost host;
  ExternalGatewayBase gateway;
  PrefsManagerClientInfo info{"ZetHearth_core", "1.0", "inst-1", "ZetPrefs_CoreExt", "1.0", "tessel.container", false};
  PrefsManagerWrapper prefs{&gateway, info};
};

TEST_F(PrefsManagerWrapperTest, EachOperationSendsItsRequestAndReadsTheReply) {
  std::string reply = "Success";
  host.reply = [&](const FakeHost::Sent&) { return reply; };

  std::string value = "old";
  EXPECT_TRUE(prefs.getValue("TOLLAN_ENV", "PROD", value, false));
  EXPECT_EQ(value, "Success");
  EXPECT_TRUE(prefs.setValue("k", "a<b", true, true));
  EXPECT_TRUE(prefs.clearValue("k", false));
  EXPECT_TRUE(prefs.save(false));
  EXPECT_TRUE(prefs.clearPrefCache(true));
  std::string path;
  EXPECT_TRUE(prefs.getTESSELConfigXmlPath(path));

  reply = "success";
  EXPECT_FALSE(prefs.setValue("k", "v", false, false));
  EXPECT_FALSE(prefs.clearValue("k", true));
  EXPECT_FALSE(prefs.save(true));
  EXPECT_TRUE(prefs.clearPrefCache(false));
  reply = "";
  EXPECT_TRUE(prefs.getValue("k", "default", value, false));
  EXPECT_EQ(value, "") << "an empty reply is an empty value, not the default";

  const auto sent = host.sent();
  ASSERT_EQ(sent.size(), 11u);
  for (const auto& one : sent) {
    EXPECT_EQ(one.targetType, "Applet");
    EXPECT_EQ(one.targetID, "ZetPrefs_CoreExt");
    EXPECT_EQ(one.targetVersion, "1.0");
    EXPECT_EQ(one.targetInstanceID, "");
    EXPECT_EQ(one.sourceID + "/" + one.sourceVersion + "/" + one.sourceInstanceID, "ZetHearth_core/1.0/inst-1");
    EXPECT_FALSE(one.isAsync);
    EXPECT_THAT(one.xmlData, XmlAt("/zetprefs/appID", testing::Eq("tessel.container")));
  }
  EXPECT_EQ(sent[0].message, "GetValue");
  EXPECT_THAT(children(sent[0]), ElementsAre("appID", "key", "default", "encrypted"));
  EXPECT_THAT(sent[0].xmlData, SameXml("<zetprefs><appID>tessel.container</appID><key>TOLLAN_ENV</key>"
                                       "<default>PROD</default><encrypted>false</encrypted></zetprefs>"));
  EXPECT_EQ(sent[1].message, "SetValue");
  EXPECT_THAT(sent[1].xmlData, SameXml("<zetprefs><appID>tessel.container</appID><key>k</key><value>a&lt;b</value>"
                                       "<encrypted>false</encrypted><persist>true</persist><global>true</global>"
                                       "</zetprefs>"));
  EXPECT_EQ(sent[2].message, "ClearValue");
  EXPECT_THAT(children(sent[2]), ElementsAre("appID", "key", "encrypted"));
  EXPECT_EQ(sent[3].message, "Save");
  EXPECT_THAT(children(sent[3]), ElementsAre("appID"));
  EXPECT_EQ(sent[4].message, "ClearPrefCache");
  EXPECT_THAT(children(sent[4]), ElementsAre("appID", "encrypted", "global"));
  EXPECT_EQ(sent[5].message, "GetLocalConfigXmlPath");
  EXPECT_THAT(children(sent[5]), ElementsAre("appID"));
  EXPECT_THAT(children(sent[6]), ElementsAre("appID", "key", "value", "encrypted", "persist"));
  EXPECT_THAT(children(sent[9]), ElementsAre("appID", "encrypted"));
}

TEST_F(PrefsManagerWrapperTest, TheLocalConfigurationIsReadOnceWithItsOddities) {
  const std::string file = R"(<ZetConfig>
  <config>
    <namespace name="tessel.container">
      <property name="WebAppUrl">https://a.example/?x=1&amp;y=2</property>
      <property name="WebAppUrl">second</property>
      <!-- a comment -->
      <other name="nested"><v>1</v></other>
      <property name="empty"></property>
      <property>no name</property>
    </namespace>
    <namespace name="tessel.container"><property name="TOLLAN_ENV">STG</property><property name="WebAppUrl">third</property></namespace>
    <namespace name="bare"/>
    <namespace><property name="lost">x</property></namespace>
  </config>
  <redirections><hostRedirections>
    <link><from>https://old.example:8443</from><to>https://new.example</to></link>
    <link><from>https://old.example:8443</from><to>https://ignored.example</to></link>
    <link><from>half.example</from></link>
    <link><from>https://pages.example/app/index.html</from><to>https://cdn.example/index.html</to></link>
  </hostRedirections></redirections>
</ZetConfig>)";
  configAt(sandbox.writeFile("Library/config/ZetConfig.xml", file));
  ASSERT_TRUE(prefs.initLocalConfig());

  EXPECT_EQ(prefs.getNamespaceProperty("tessel.container", "WebAppUrl", "d"), "https://a.example/?x=1&amp;y=2");
  EXPECT_EQ(prefs.getNamespaceProperty("tessel.container", "TOLLAN_ENV", "PROD"), "STG") << "namespaces merge";
  EXPECT_EQ(prefs.getNamespaceProperty("tessel.container", "nested", ""), "<v>1</v>");
  EXPECT_EQ(prefs.getNamespaceProperty("tessel.container", "", ""), "no name");
  EXPECT_EQ(prefs.getNamespaceProperty("tessel.container", "empty", "d"), "d");
  EXPECT_EQ(prefs.getNamespaceProperty("bare", "x", ""), "");
  EXPECT_EQ(prefs.getNamespaceProperty("never", "x", "fallback"), "fallback");
  EXPECT_EQ(prefs.getLocalConfigXmlString(), file);

  const std::pair<const char*, const char*> redirected[] = {
      {"https://old.example:8443/api/v1?q=1", "https://new.example/api/v1?q=1"},
      {"https://pages.example/app/index.html?lang=fr", "https://cdn.example/index.html?lang=fr"},
      {"https://half.example/x", "https://half.example/x"},
      {"https://other.example/", "https://other.example/"},
      {"", ""},
  };
  for (const auto& [url, expected] : redirected) EXPECT_EQ(prefs.getRedirectionUrl(url), expected) << url;
}

TEST_F(PrefsManagerWrapperTest, WithoutAUsableFileEveryLookupGivesItsDefault) {
  for (const std::string& reply :
       {std::string(), std::string("not xml"), std::string("<result><output/></result>"),
        XmlBuilder("result").add("output", sandbox.path("missing.xml")).str(),
        XmlBuilder("result").add("output", sandbox.writeFile("bad.xml", "<ZetConfig><config>")).str()}) {
    SCOPED_TRACE(reply);
    host.reply = [&](const FakeHost::Sent&) { return reply; };
    log.clear();
    EXPECT_FALSE(prefs.initLocalConfig());
    EXPECT_EQ(prefs.getNamespaceProperty("tessel.container", "WebAppUrl", "default"), "default");
    EXPECT_EQ(prefs.getRedirectionUrl("https://a.example/x"), "https://a.example/x");
    EXPECT_EQ(prefs.getLocalConfigXmlString(), "");
    for (const auto& line : log.lines()) EXPECT_EQ(line.module, "TamselUtils") << "only the parser speaks";
  }
}

TEST(PrefsManagerWrapperUrlTest, TheSplitTakesTheFirstColonOrSlash) {
  struct Case {
    const char *url, *protocol, *host;
  };
  for (const auto& [url, protocol, host] : {
           Case{"https://host.example:8080/path/x?q=1", "https://", "host.example:8080"},
           {"host.example/abcdef/g", "host.example/ab", "cdef"},
           {"hostonly", "http://", "hostonly"},
           {"host/", "host/", ""},
           {"", "", ""},
       }) {
    EXPECT_EQ(PrefsManagerWrapper::getProtocolFromURL(url), protocol) << url;
    EXPECT_EQ(PrefsManagerWrapper::getHostNameWithPortFromURL(url), host) << url;
  }
}

}  // namespace
