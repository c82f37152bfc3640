/*
 * Calls a panel proxy directly, without loading a panel tree, and checks which messages it sends
 * to the fake host and in which order. Scripted answers from the shared fixture take the panel's
 * part, so the tests also show how the proxy treats a reply with another root or an error text.
 */
#include "tests/support/XmlMatchers.h"
#include "tests/ui/PanelFixture.h"
#include "ui/panels/PanelBL.h"

namespace {

using testing::ElementsAre;

class PanelBLTest : public PanelTest {
protected:
  // No instance id is given, which is why the wrapped metadata below has an empty instanceId.
  PanelBL panel(const std::string& id, const std::string& name) {
    std::map<std::string, std::string> attributes{{"id", id}, {"version", "1.0"}, {"name", name}};
    return PanelBL(attributes);
  }
};

TEST_F(PanelBLTest, AVisitToAKnownTabIsCountedBeforeTheViewIsShown) {
  // The name is matched with its case: Home is counted, home is not. Other is counted with the
  // ucVisit flag set.
  for (const auto& [name, ucVisit, event] : {std::tuple{"Home", false, "TESSEL_HOME_VISIT"},
                                             {"Community", false, "TESSEL_GALLETA_VISIT"},
                                             {"home", false, ""},
                                             {"Other", true, "TESSEL_UC_VISITS"}}) {
    host.clear();
    PanelBL proxy = panel("Some_BL", name);
    proxy.showView(ucVisit, true);
    if (*event == '\0') {
      EXPECT_THAT(trail(), ElementsAre("Some_BL:ShowView")) << name;
      continue;
    }
    EXPECT_THAT(trail(), ElementsAre("Analytics_CoreExt:tessel.analytics.solk.sendEvent",
                                     "Analytics_CoreExt:tessel.analytics.ingest.sendEvent", "Some_BL:ShowView"))
        << name;
    EXPECT_THAT(host.sent()[0].xmlData, testing::HasSubstr(event));
  }
  host.clear();
  // With the second argument false even Home sends no event, yet the view is still shown.
  panel("Some_BL", "Home").showView(false, false);
  EXPECT_THAT(trail(), ElementsAre("Some_BL:ShowView"));
  EXPECT_EQ(host.sent()[0].xmlData, "<isvisible>1</isvisible>");
  EXPECT_TRUE(host.sent()[0].mainThread);
}

TEST_F(PanelBLTest, PreferencesMetadataIsWrappedOnlyUnderItsOwnRoot) {
  PanelBL proxy = panel("Some_BL", "Some");
  answerFor("Some_BL", "GetPreferencesMetadata", "<PanelPreferencesMetadata><p/></PanelPreferencesMetadata>");
  EXPECT_THAT(proxy.getPreferancesMetadata(),
              SameXml("<PanelMetaData><id>Some_BL</id><version>1.0</version><instanceId/>"
                      "<PanelPreferencesMetadata><p/></PanelPreferencesMetadata></PanelMetaData>"));
  EXPECT_EQ(host.sent().back().sourceID, "") << "sent straight to the host";
  answerFor("Some_BL", "GetPreferencesMetadata", "<other/>");
  EXPECT_EQ(proxy.getPreferancesMetadata(), "");
  // The error text counts as no name, so the id is cut: AppsPanel_BL has 12 characters, and
  // dropping the last 8 leaves Apps.
  answerFor("AppsPanel_BL", "GetTabDisplayName", "MethodNotFoundError");
  EXPECT_EQ(panel("AppsPanel_BL", "").getTabDisplayName(), "Apps");
}

}  // namespace
