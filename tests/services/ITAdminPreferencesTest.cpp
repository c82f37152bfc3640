#include "core/ApplicationContext.h"
#include "services/ITAdminPreferences.h"
#include "tests/support/RootTest.h"
#include "tests/support/XmlMatchers.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::Pair;

class ITAdminPreferencesTest : public RootTest {
protected:
  ~ITAdminPreferencesTest() override { ApplicationContext::DestroyInstance(); }

  void writeConfig(const std::string& xml) {
    sandbox.writeFile("Library/Application Support/Norvu/Tamsel/Configs/ServiceConfig.xml", xml);
  }

  ApplicationContext& context = *ApplicationContext::GetInstance();
};

TEST_F(ITAdminPreferencesTest, TheServiceConfigurationHidesAndMasksPanelsAndSwitchesFeatures) {
  writeConfig(R"(<config>
    <panel><name>AppsPanel</name><visible>FALSE</visible></panel>
    <panel><name>Files</name><visible>false</visible><masked>true</masked></panel>
    <panel><name>Fonts</name><masked>TRUE</masked></panel>
    <panel><name>Home</name><visible>true</visible><masked>false</masked></panel>
    <panel><visible>false</visible><masked>true</masked></panel>
    <feature><name>SelfUpdate</name><enabled>False</enabled></feature>
    <feature><name>Efficiency</name><enabled>true</enabled></feature>
    <feature><name>efficiency</name><enabled>FALSE</enabled></feature>
    <feature><name>NoValue</name></feature>
    <nested><panel><name>Deep</name><visible>false</visible></panel></nested>
  </config>)");
  ITAdminPreferences::initializeITAdminPreferences(context);

  EXPECT_TRUE(context.m_itAdminConfigPresent);
  EXPECT_THAT(context.m_hiddenPanels.get(), ElementsAre("appspanel", "files"));
  EXPECT_THAT(context.m_maskedPanels.get(), ElementsAre("appspanel", "files", "fonts"));
  EXPECT_THAT(context.m_adminDisabledFeatures.get(),
              ElementsAre(Pair("efficiency", "false"), Pair("selfupdate", "false")));
}

TEST_F(ITAdminPreferencesTest, WithoutAUsableFileNothingIsHidden) {
  ITAdminPreferences::initializeITAdminPreferences(context);
  EXPECT_FALSE(context.m_itAdminConfigPresent);

  writeConfig("<config><panel><name>Apps</name><visible>false</visible></panel>");
  ITAdminPreferences::initializeITAdminPreferences(context);
  EXPECT_TRUE(context.m_itAdminConfigPresent) << "present, though it does not parse";
  EXPECT_TRUE(log.contains("initializeITAdminPreferences: ServiceConfig XML is not valid"));
  EXPECT_THAT(context.m_hiddenPanels.get(), IsEmpty());
  EXPECT_THAT(context.m_adminDisabledFeatures.get(), IsEmpty());
}

TEST_F(ITAdminPreferencesTest, AServiceBundleIsReadElementByElement) {
  std::string identity = "untouched";
  EXPECT_FALSE(ITAdminPreferences::parseAndStoreServiceXmls(context, "not xml", identity));
  EXPECT_FALSE(ITAdminPreferences::parseAndStoreServiceXmls(context, "<services/>", identity));

  const std::string bundle = R"(<services>
    <service name="avatar"><payload>first</payload><error><code>1</code></error></service>
    <service name="avatar"><payload>second</payload></service>
    <service name="orgs"><error><code>500</code></error></service>
    <service name="x'] | //service[@name='avatar"><error>quoted</error></service>
    <service name="empty"/>
  </services>)";
  EXPECT_FALSE(ITAdminPreferences::parseAndStoreServiceXmls(context, bundle, identity));
  EXPECT_TRUE(log.contains("parseAndStoreServiceXmls: tollan profile not found"));
  EXPECT_EQ(identity, "untouched");
  EXPECT_THAT(context.m_servicePayloads.get(), ElementsAre(Pair("avatar", "second")));
  EXPECT_THAT(context.m_serviceErrors.get(),
              ElementsAre(Pair("orgs", SameXml("<error><code>500</code></error>")),
                          Pair("x'] | //service[@name='avatar", "<error>quoted</error>")));

  EXPECT_TRUE(ITAdminPreferences::parseAndStoreServiceXmls(
      context, "<services><service name=\"tollan\"><payload>{&quot;id&quot;:1}</payload></service></services>",
      identity));
  EXPECT_EQ(identity, "{\"id\":1}");
}

}  // namespace
