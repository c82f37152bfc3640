#include "core/ApplicationContext.h"
#include "core/ExternalGateway.h"
#include "core/PrefsManagerWrapper.h"
#include "core/ZetContainerCommonUtils.h"
#include "os/FileContents.h"
#include "platform/xml/XmlReader.h"
#include "signin/profile/UserProfileData.h"
#include "tests/core/FakeHost.h"
#include "tests/support/RootTest.h"
#include "tests/support/XmlMatchers.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

class PanelsMetaDataTest : public RootTest {
protected:
  bool parse(const std::string& xml, bool filterOldApplets = false) {
    return ZetContainerCommonUtils::parsePanelsMetaDataXML(xml, filterOldApplets, defaultPanelId, visiblePanelsId,
                                                           hiddenIds, shouldReload, hiddenNames, hostPath);
  }

  std::string defaultPanelId = "before";
  std::string visiblePanelsId = "before";
  std::set<std::string> hiddenIds{"before"};
  bool shouldReload = true;
  std::set<std::string> hiddenNames{"before"};
  std::string hostPath = "before";
};

constexpr const char* kPanels = R"(
  <visiblePanels><id>g1</id><isDefault>false</isDefault>
    <panels><id>p0</id><isDefault>true</isDefault></panels></visiblePanels>
  <visiblePanels><id>g2</id><isDefault>true</isDefault>
    <panels><id>p1</id><isDefault>false</isDefault></panels>
    <panels><id>p2</id><isDefault>true</isDefault></panels>
    <panels><id>p3</id><isDefault>true</isDefault></panels></visiblePanels>
  <visiblePanels><id>g3</id><isDefault>true</isDefault></visiblePanels>
  <hiddenPanels><id>Apps_BL</id><panelName>Apps</panelName><type>OldApplet</type></hiddenPanels>
  <hiddenPanels><id></id><panelName>Files</panelName></hiddenPanels>
  <hiddenPanels><id>FONTS</id></hiddenPanels>)";

TEST_F(PanelsMetaDataTest, AReloadTakesTheHostPathTheDefaultPanelAndTheHiddenOnes) {
  sandbox.setSetting("staticContentHost", "static.test");
  ASSERT_TRUE(parse(std::string("<xmldata><shouldReload>true</shouldReload>"
                                "<host><path>{BaseURL}/host/{BaseURL}.html</path></host>") +
                    kPanels + "</xmldata>"));
  EXPECT_TRUE(shouldReload);
  EXPECT_EQ(hostPath, "https://static.test/host/https://static.test.html");
  EXPECT_EQ(visiblePanelsId, "g1");
  EXPECT_EQ(defaultPanelId, "p2") << "the first default panel of the first default group";
  EXPECT_THAT(hiddenIds, ElementsAre("apps_bl", "fonts"));
  EXPECT_THAT(hiddenNames, ElementsAre("Apps", "Files"));

  ASSERT_TRUE(parse(std::string("<xmldata><shouldReload>true</shouldReload>") + kPanels + "</xmldata>", true));
  EXPECT_THAT(hiddenNames, ElementsAre("Files")) << "old applets are filtered by name only";
  EXPECT_THAT(hiddenIds, ElementsAre("apps_bl", "fonts"));
}

TEST_F(PanelsMetaDataTest, ADefaultGroupWithoutADefaultPanelIsTheDefault) {
  ASSERT_TRUE(
      parse("<xmldata><shouldReload>true</shouldReload><visiblePanels><id>g</id><isDefault>true</isDefault>"
            "<panels><id>p</id><isDefault>TRUE</isDefault></panels></visiblePanels>"
            "<visiblePanels><id>h</id><isDefault>true</isDefault></visiblePanels></xmldata>"));
  EXPECT_EQ(defaultPanelId, "g");
}

TEST_F(PanelsMetaDataTest, AFirstLoadWithoutReloadReadsTheListsButNotTheHost) {
  ASSERT_TRUE(parse(std::string("<xmldata><isFirstTime>true</isFirstTime><host><path>x</path></host>") + kPanels +
                    "</xmldata>"));
  EXPECT_FALSE(shouldReload);
  EXPECT_EQ(hostPath, "before");
  EXPECT_EQ(defaultPanelId, "p2");
  EXPECT_THAT(hiddenIds, ElementsAre("apps_bl", "fonts"));

  EXPECT_TRUE(parse("<xmldata><shouldReload>false</shouldReload><isFirstTime>true</isFirstTime></xmldata>"))
      << "a first load is read even when it says no to reloading";
}

TEST_F(PanelsMetaDataTest, NoReloadOrNoXmlChangesNothing) {
  for (const std::string& xml :
       {std::string("<xmldata><shouldReload>false</shouldReload>") + kPanels + "</xmldata>", std::string("not xml")}) {
    EXPECT_FALSE(parse(xml)) << xml;
    EXPECT_EQ(defaultPanelId, "before");
    EXPECT_THAT(hiddenIds, ElementsAre("before"));
    EXPECT_THAT(hiddenNames, ElementsAre("before"));
    EXPECT_TRUE(shouldReload);
  }
  ASSERT_TRUE(parse("<xmldata/>")) << "neither word: read, and no reload";
  EXPECT_FALSE(shouldReload);
  EXPECT_THAT(hiddenIds, IsEmpty());
  EXPECT_EQ(defaultPanelId, "");
}

class ContainerFilesTest : public RootTest {};

TEST_F(ContainerFilesTest, TheHostPageLiesUnderTheGivenFolderOrTheProductsUtilities) {
  const std::string folder = sandbox.path("Applications/Custom");
  std::string path = folder;
  sandbox.writeFile("Applications/Custom/readme", "");
  EXPECT_FALSE(ZetContainerCommonUtils::getHostHTMLPath(path));
  EXPECT_EQ(path, folder + "/resources/legacy/host/host.html");
  sandbox.writeFile(path, "<html/>");
  path = folder;
  EXPECT_TRUE(ZetContainerCommonUtils::getHostHTMLPath(path));

  const std::string fallback =
      sandbox.writeFile("Applications/Utilities/Norvu Starloom/ORRIN/resources/legacy/host/host.html", "<html/>");
  path = sandbox.path("nowhere");
  EXPECT_TRUE(ZetContainerCommonUtils::getHostHTMLPath(path));
  EXPECT_EQ(path, fallback);
}

TEST_F(ContainerFilesTest, TheServiceConfigurationIsReadFromTheMakersCommonFolder) {
  std::string xml = "untouched";
  EXPECT_FALSE(ZetContainerCommonUtils::getServiceConfigXMLString(xml));
  sandbox.writeFile("Library/Application Support/Norvu/Tamsel/Configs/ServiceConfig.xml", "<config/>");
  EXPECT_TRUE(ZetContainerCommonUtils::getServiceConfigXMLString(xml));
  EXPECT_EQ(xml, "<config/>");
}

/// The context, talking to a fake host.
class ContainerContextTest : public RootTest {
protected:
  ContainerContextTest() { host.serve(*context.getExternalGateway(), "i-1"); }
  ~ContainerContextTest() override { ApplicationContext::DestroyInstance(); }

  FakeHost host;
  ApplicationContext& context = *ApplicationContext::GetInstance();
};

TEST_F(ContainerContextTest, TheLocaleComesFromTheLocalisationExtensionOrFallsBack) {
  std::string answer = "fr_FR";
  host.reply = [&](const FakeHost::Sent&) { return answer; };
  std::string locale;
  EXPECT_TRUE(ZetContainerCommonUtils::getLocale(locale));
  EXPECT_EQ(locale, "fr_FR");
  answer = "";
  EXPECT_FALSE(ZetContainerCommonUtils::getLocale(locale));
  EXPECT_EQ(locale, "en_US");

  const auto sent = host.sent("GetLocaleForApplet");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].targetID + " " + sent[0].targetVersion, "LocManager_CoreExt 1.0");
  EXPECT_FALSE(sent[0].isAsync);
  EXPECT_EQ(sent[0].sourceID, "ZetHearth_core");
  EXPECT_THAT(sent[0].xmlData,
              SameXml("<localize><appletID>ZetHearth_core</appletID><appletVersion>1.0"
                      "</appletVersion><path>" +
                      ZetContainerCommonUtils::hostResourceFolder() + "/Dictionary</path></localize>"));
}

TEST_F(ContainerContextTest, CommandLineElementsBecomeArgumentsInNameOrder) {
  std::vector<std::string> arguments{"--first"};
  context.setCmdArgsXml("not xml");
  EXPECT_TRUE(ZetContainerCommonUtils::getArgumentVectorFromCommandLineXml(arguments, {}));
  EXPECT_THAT(arguments, ElementsAre("--first"));

  context.setCmdArgsXml(
      "<CommandLineArguments><userGuid>G</userGuid><appID>A</appID><mode>m</mode>"
      "<instance>1</instance><closeWindow>x</closeWindow><workflow>w</workflow>"
      "</CommandLineArguments>");
  EXPECT_TRUE(ZetContainerCommonUtils::getArgumentVectorFromCommandLineXml(arguments, {"--workflow=w"}));
  EXPECT_THAT(arguments, ElementsAre("--first", "--mode=m", "--userGuid=G"));
}

TEST_F(ContainerContextTest, TheInitConfigGathersThePanelDataAndEveryDocumentThatParses) {
  const std::string config = sandbox.writeFile("config/ZetConfig.xml", "<ZetConfig><config/></ZetConfig>");
  host.reply = [&](const FakeHost::Sent& sent) {
    return sent.message == "GetLocalConfigXmlPath" ? "<r><output>" + config + "</output></r>" : "";
  };
  sandbox.writeFile("Library/Application Support/Norvu/Tamsel/Configs/ServiceConfig.xml", "<config><panel/></config>");
  context.m_userContextXml.set("not xml");

  std::string xml =
      "<xmldata><a><serverPanelsData><p>1</p></serverPanelsData></a>"
      "<merrowPanelsData>m</merrowPanelsData><serverPanelsData>second</serverPanelsData></xmldata>";
  ASSERT_TRUE(ZetContainerCommonUtils::getInitConfigXML(xml, false));
  const XmlReader data(xml);
  std::vector<std::string> names;
  for (const XmlNode& child : data.children()) names.push_back(child.name());
  EXPECT_THAT(names, ElementsAre("serverPanelsData", "merrowPanelsData", "hostInitData", "panelsInitData", "config",
                                 "ZetConfig"));
  EXPECT_EQ(data.text("serverPanelsData/p"), "1");

  xml.clear();
  ASSERT_TRUE(ZetContainerCommonUtils::getInitConfigXML(xml, false));
  EXPECT_FALSE(XmlReader(xml).has("serverPanelsData"));
  EXPECT_FALSE(XmlReader(xml).has("profileData")) << "nobody is signed in";

  UserProfileData& profile = *context.getUserProfile();
  profile.setField(&UserProfileData::m_accessToken, "token");
  profile.setField(&UserProfileData::m_userID, "user@1");
  xml.clear();
  ASSERT_TRUE(ZetContainerCommonUtils::getInitConfigXML(xml, false));
  const XmlReader signedIn(xml);
  names.clear();
  for (const XmlNode& child : signedIn.children()) names.push_back(child.name());
  EXPECT_THAT(names, ElementsAre("hostInitData", "panelsInitData", "config", "ZetConfig", "profileData"));
  EXPECT_EQ(signedIn.text("profileData/UserID"), "user@1");
}

TEST_F(ContainerContextTest, ForgettingThePushDeviceClearsItsStoredIdInThePlainPreferences) {
  context.cleanUpPushDeviceID();
  const auto cleared = host.sent("ClearValue");
  ASSERT_EQ(cleared.size(), 1u);
  EXPECT_THAT(cleared[0].xmlData, XmlAt("/zetprefs/key", testing::Eq("PushDeviceID")));
  EXPECT_THAT(cleared[0].xmlData, XmlAt("/zetprefs/appID", testing::Eq("com.norvu.orrin.container")));
  EXPECT_THAT(cleared[0].xmlData, XmlAt("/zetprefs/encrypted", testing::Eq("false")));
  EXPECT_FALSE(XmlReader(cleared[0].xmlData).has("global")) << "kept for this user only";
}

TEST_F(ContainerContextTest, PreferencesAndTheLocalConfigurationGoThroughTheHost) {
  const std::string config = sandbox.writeFile(
      "config/ZetConfig.xml",
      "<ZetConfig><config><namespace name=\"tessel.container\"><p name=\"TOLLAN_ENV\">STG</p></namespace></config>"
      "</ZetConfig>");
  std::string configAnswer = "<r><output>" + config + "</output></r>";
  host.reply = [&](const FakeHost::Sent& sent) {
    if (sent.message == "GetLocalConfigXmlPath") return configAnswer;
    if (sent.message == "GetValue") return XmlReader(sent.xmlData).text("/zetprefs/default");
    return std::string("Success");
  };
  PrefsManagerWrapper& prefs = *context.getPrefsManager();
  EXPECT_EQ(prefs.getNamespaceProperty("tessel.container", "TOLLAN_ENV", "PROD"), "STG");
  EXPECT_EQ(context.getZetConfigXMLStr(), *os::readFile(config));
  std::string value;
  EXPECT_TRUE(prefs.getValue("key", "fallback", value, false));
  EXPECT_EQ(value, "fallback");
  EXPECT_TRUE(context.getPrefsManagerNonEncrypted()->setValue("key", "v", true, false));
  EXPECT_THAT(host.sent("SetValue").back().xmlData, XmlAt("/zetprefs/appID", testing::Eq("com.norvu.orrin.container")));
  EXPECT_THAT(host.sent("SetValue").back().xmlData, XmlAt("/zetprefs/encrypted", testing::Eq("false")));
  EXPECT_EQ(host.sent("GetLocalConfigXmlPath").size(), 2u) << "each wrapper reads the file once";

  // Another library run whose file is broken: the lookups give their defaults.
  ApplicationContext::DestroyInstance();
  sandbox.writeFile(config, "<ZetConfig><config>");
  ApplicationContext& fresh = *ApplicationContext::GetInstance();
  fresh.getExternalGateway()->registerHost(&host.structure);
  EXPECT_EQ(fresh.getPrefsManager()->getNamespaceProperty("tessel.container", "TOLLAN_ENV", "PROD"), "PROD");
  EXPECT_EQ(fresh.getZetConfigXMLStr(), "");
}

}  // namespace
