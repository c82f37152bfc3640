#include <atomic>

#include "core/MessageObject.h"
#include "platform/xml/XmlReader.h"
#include "signin/SignInStateMachine.h"
#include "standins/http/HttpServer.h"
#include "tests/ui/InProcessHost.h"
#include "ui/JSManager.h"
#include "ui/PanelDataManager.h"
#include "ui/PanelsBLManager.h"

namespace {

using standins::HttpReply;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::StartsWith;

/// The start-up road of the panels and the main web view: a core with three tabs (one that cannot load, one with a
/// sub-panel), a page that reports its load at once, and a panel-data server on loopback.
class PanelsStartUpTest : public InProcessHostTest {
protected:
  PanelsStartUpTest() {
    sandbox.setSetting("panelDataURL", server.url());
    sandbox.setSetting("staticContentHost", "static.test");
    sandbox.writeFile(standins::kHostPagePath, "<html/>");
    respond("GetAppletRelationshipInfo", [](const Sent&) {
      std::string info = "<applet_relationship_info>";
      for (const auto& [name, parent, order] : {std::tuple{"Home", "ZetContainer", "2"},
                                                {"Apps", "ZetContainer", "1"},
                                                {"Broken", "ZetContainer", "3"},
                                                {"Child", "Apps", "1"}}) {
        info += std::string("<applet_relationship_element><relationship>PanelOf</relationship><name>") + name +
                "</name><type>BL</type><version>1.0</version><relative_name>" + parent +
                "</relative_name><relative_type>BL</relative_type><relative_version>1.0</relative_version>"
                "<relative_order>" +
                order + "</relative_order></applet_relationship_element>";
      }
      return info + "</applet_relationship_info>";
    });
    respond("LoadApplet", [](const Sent& sent) {
      return sent.targetID == "Broken_BL" ? std::string() : "<r><instanceID>" + sent.targetID + "-1</instanceID></r>";
    });
    respond("GetCurrentApplicationVersion", [](const Sent&) { return std::string("5.3.1.470"); });
    respond("CreateView", [this](const Sent& sent) {
      const std::string id = XmlReader(sent.xmlData).text("/data/instanceID");
      deliver("HostLoadComplete", "<data><instanceID>" + id + "</instanceID></data>", "");
      deliver("PanelsLoadComplete", "", id);
      return "true";
    });
    respond("InitConfig", [this](const Sent& sent) {
      deliver("InitConfigResponse", "<data/>", sent.targetInstanceID);
      return "true";
    });
  }

  void deliver(const std::string& name, const std::string& xml, const std::string& sourceInstance) {
    MessageObject message;
    message.message = name;
    message.xmlData = xml;
    message.sourceInstanceID = sourceInstance;
    context->getJSManager()->onBrowserMessage(message);
  }

  /// The sign-in machine reaches its signed-in state, then tells the panels.
  void signIn(bool firstSignIn) {
    context->getSignInStateMachineObj()->changeState(
        SignInStateMachine::SIGNED_IN_STATE, SignInStateMachine::VOID_WORKFLOW, SignInStateMachine::VOID_ERROR_STATE);
    context->getPanelsBLManager()->signInComplete(firstSignIn, "", "");
  }

  bool reaches(JSManager::BrowserManagerState state) {
    return eventually([&] { return context->getJSManager()->getState() == state; });
  }

  standins::HttpServer server;
};

TEST_F(PanelsStartUpTest, PanelsLoadInOrderThenTheSignInBringsThePageItsPanelData) {
  server.script("GET", "/lumo/orrin/5.3/panelsData.json",
                {HttpReply{200, {}, R"({"host":"{BaseURL}/p","cdn":"{CaddoServerBaseURL}/c"})"}});
  context->getPanelDataManager()->setServerPanelsFeatureState(true, "<serverData/>");

  // The start-up workflow loads the panels before it brings the view up.
  context->getPanelsBLManager()->loadPanels();
  std::vector<std::string> loads;
  for (const auto& sent : host.sent("LoadApplet")) loads.push_back(sent.targetID);
  EXPECT_THAT(loads, ElementsAre("Apps_BL", "Home_BL", "Broken_BL"));
  std::vector<std::string> tabs;
  for (const auto& panel : context->getPanelsBLManager()->allPanels()) tabs.push_back(panel->getAppletId());
  EXPECT_THAT(tabs, ElementsAre("Apps_BL", "Child_BL", "Home_BL"));

  context->getJSManager()->onInitWorkflow();
  ASSERT_TRUE(reaches(JSManager::WAIT_FOR_SIGNIN));
  const auto created = host.sent("CreateView");
  ASSERT_EQ(created.size(), 1U);
  EXPECT_THAT(XmlReader(created[0].xmlData).text("/data/initURL"), StartsWith("file://"));
  EXPECT_EQ(count("InitConfig"), 1U) << "the host page's load draws the first configuration";
  EXPECT_EQ(server.requestCount(), 0U) << "no panel data before the sign-in";

  signIn(true);
  ASSERT_TRUE(reaches(JSManager::NIL));
  EXPECT_EQ(server.requestCount(), 1U);
  const auto configs = host.sent("InitConfig");
  ASSERT_EQ(configs.size(), 2U);
  const std::string panels = XmlReader(configs[1].xmlData).text("//serverPanelsData");
  EXPECT_EQ(panels, R"({"host":")" + server.url() + R"(/p","cdn":"https://static.test/c"})");
  for (const char* panel : {"Apps_BL", "Home_BL"}) {
    bool told = false;
    for (const auto& sent : host.sent("SignInComplete")) told = told || sent.targetID == panel;
    EXPECT_TRUE(told) << panel;
  }
}

TEST_F(PanelsStartUpTest, APanelDataServerErrorIsReportedAndThePageGetsItsConfigurationAnyway) {
  server.script("GET", "/lumo/orrin/5.3/panelsData.json", {HttpReply{500, {}, "down"}});
  context->getPanelDataManager()->setServerPanelsFeatureState(true, "<serverData/>");
  context->getJSManager()->onInitWorkflow();
  ASSERT_TRUE(reaches(JSManager::WAIT_FOR_SIGNIN));
  signIn(false);
  ASSERT_TRUE(reaches(JSManager::NIL));
  EXPECT_EQ(count("InitConfig"), 2U);
  std::vector<std::string> errors;
  for (const auto& sent : host.sent("tessel.analytics.solk.sendEvent")) {
    if (sent.xmlData.find("ORRIN_SERVER_PANEL_DATA_ERROR") != std::string::npos) errors.push_back(sent.xmlData);
  }
  ASSERT_EQ(errors.size(), 1U);
  EXPECT_THAT(errors[0], HasSubstr("500"));
}

}  // namespace
