#include "core/ApplicationContext.h"
#include "core/ExternalGateway.h"
#include "platform/xml/XmlReader.h"
#include "tests/core/FakeHost.h"
#include "tests/support/RootTest.h"
#include "tests/support/XmlMatchers.h"

namespace {

using testing::Eq;

class InitDocumentsTest : public RootTest {
protected:
  ~InitDocumentsTest() override { ApplicationContext::DestroyInstance(); }
};

TEST_F(InitDocumentsTest, ThePanelDocumentDescribesTheLibraryAndTheSystemAsTheyAreNow) {
  sandbox.setSetting("osVersion", "10.14.6");
  sandbox.setSettingJson("languages", R"(["fr-FR"])");
  ApplicationContext& context = *ApplicationContext::GetInstance();
  context.m_identityEnvironment.set("STG");

  const std::string xml = context.getPanelInitDataXml();
  const XmlReader document(xml);
  std::vector<std::string> names;
  for (const XmlNode& child : document.children()) names.push_back(child.name());
  EXPECT_THAT(names, testing::ElementsAre("locale", "tollanEnv", "tollanClientID", "productName", "productVersion",
                                          "machineDeviceToken", "platform", "appBundleID", "osDetails"));
  EXPECT_THAT(xml, XmlAt("/panelsInitData/locale", Eq("en_US")));
  EXPECT_THAT(xml, XmlAt("/panelsInitData/tollanEnv", Eq("STG")));
  EXPECT_THAT(xml, XmlAt("/panelsInitData/productVersion", Eq("5.3.1.470")));
  EXPECT_THAT(xml, XmlAt("/panelsInitData/machineDeviceToken", Eq("")));
  EXPECT_THAT(xml, XmlAt("/panelsInitData/osDetails/osVersion", Eq("10.14")));
  EXPECT_THAT(xml, XmlAt("/panelsInitData/osDetails/osServicePackVersion", Eq("6")));
  EXPECT_THAT(xml, XmlAt("/panelsInitData/osDetails/osWithBitness", Eq("mac64")));
  EXPECT_THAT(xml, XmlAt("/panelsInitData/osDetails/deviceOSVersion", Eq("10.14.6")));
  EXPECT_THAT(xml, XmlAt("/panelsInitData/osDetails/deviceOSLocale", Eq("fr_FR")));
  EXPECT_TRUE(log.contains("OS Bitness is: 64"));

  context.m_machineDeviceToken.set("token-1");
  EXPECT_THAT(context.getPanelInitDataXml(), XmlAt("/panelsInitData/machineDeviceToken", Eq("token-1")))
      << "rebuilt on every request";
}

TEST_F(InitDocumentsTest, ThePanelLocaleIsTheOneTheLocalisationExtensionNames) {
  ApplicationContext& context = *ApplicationContext::GetInstance();
  FakeHost host;
  host.reply = [](const FakeHost::Sent& sent) {
    return sent.message == "GetLocaleForApplet" ? std::string("fr_CA") : std::string();
  };
  context.getExternalGateway()->registerHost(&host.structure);
  context.m_locale.set("de_DE");

  EXPECT_THAT(context.getPanelInitDataXml(), XmlAt("/panelsInitData/locale", Eq("fr_CA")));
  EXPECT_THAT(context.getPanelInitDataXml(), XmlAt("/panelsInitData/locale", Eq("fr_CA")));
  EXPECT_EQ(host.sent("GetLocaleForApplet").size(), 1u) << "asked once";
}

TEST_F(InitDocumentsTest, TheHostDocumentIsBuiltOnce) {
  ApplicationContext& context = *ApplicationContext::GetInstance();
  const std::string first = context.getHostInitXml();
  EXPECT_THAT(first, SameXml("<hostInitData/>"));
  context.m_hostInitDataXml.set("<hostInitData>kept</hostInitData>");
  EXPECT_EQ(context.getHostInitXml(), "<hostInitData>kept</hostInitData>");
  EXPECT_EQ(context.getApplicationVersionString(), "5.3.1.470");
}

}  // namespace
