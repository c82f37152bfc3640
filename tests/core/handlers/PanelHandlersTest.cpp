#include <sys/stat.h>

#include <thread>

#include "core/MessageHandler.h"
#include "core/MessageObject.h"
#include "core/workflows/SignInCompletion.h"
#include "os/FileContents.h"
#include "platform/xml/XmlReader.h"
#include "signin/UserProfileData.h"
#include "tests/support/XmlMatchers.h"
#include "tests/ui/PanelFixture.h"

namespace {

class PanelHandlersTest : public PanelTest {
protected:
  std::string handle(const std::string& name, const std::string& xml = "") {
    MessageObject message;
    message.message = name;
    message.xmlData = xml;
    return context->getMessageHandler()->handle(message);
  }
};

TEST_F(PanelHandlersTest, TheMenuListHoldsTheMenusThatAreXmlInPanelOrder) {
  loadPanels({topLevel("Apps", "1"), topLevel("Home", "2"), topLevel("Files", "3")});
  answerFor("Apps_BL", "GetMenuList", "<menuItemList><item>a</item></menuItemList>");
  answerFor("Files_BL", "GetMenuList", "<menuItemList><item>f</item></menuItemList>");
  EXPECT_THAT(handle("GetPanelMenuList"),
              SameXml("<PanelMenuLists><PanelMenus><PanelMenuItemList><id>Apps_BL</id><version>1.0</version>"
                      "<instanceId>Apps_BL-1</instanceId><menuItemList><item>a</item></menuItemList>"
                      "</PanelMenuItemList></PanelMenus><PanelMenus><PanelMenuItemList><id>Files_BL</id>"
                      "<version>1.0</version><instanceId>Files_BL-1</instanceId><menuItemList><item>f</item>"
                      "</menuItemList></PanelMenuItemList></PanelMenus></PanelMenuLists>"));
}

TEST_F(PanelHandlersTest, ASecondMenuRequestWhileOneIsServedGetsNothing) {
  loadPanels({topLevel("Apps", "1")});
  answerFor("Apps_BL", "GetMenuList", "<menuItemList/>");
  hold("GetMenuList");
  std::string first;
  std::thread collector([&] { first = handle("GetPanelMenuList"); });
  ASSERT_TRUE(waitUntilHeld());
  EXPECT_EQ(handle("GetPanelMenuList"), "");
  release();
  collector.join();
  EXPECT_THAT(first, XmlAt("//PanelMenus/PanelMenuItemList/id", "Apps_BL"));
  EXPECT_NE(handle("GetPanelMenuList"), "") << "the flag is set again";
}

TEST_F(PanelHandlersTest, HiddenAndMaskedPanelsMatchByNameOrPrefix) {
  context->m_hiddenPanels.set({"appspanel", "files_x"});
  context->m_maskedPanels.set({"appspanel", "fonts_y"});
  for (const auto& [panel, hidden, masked] : {std::tuple{"AppsPanel_BL", "true", "true"},
                                              {"APPSPANEL", "true", "true"},
                                              {"Files_BL", "true", "false"},
                                              {"fonts", "false", "false"},
                                              {"Home_BL", "false", "false"},
                                              {"", "false", "false"}}) {
    EXPECT_EQ(handle("IsPanelHidden", panel), hidden) << panel;
    EXPECT_EQ(handle("IsPanelMasked", panel), masked) << panel;
  }
  EXPECT_THAT(handle("GetHiddenPanelListXml"),
              SameXml("<panels><panel>appspanel</panel><panel>files_x</panel></panels>"));
}

TEST_F(PanelHandlersTest, TheDefaultPanelIsTheFirstDefaultEntryWhenEnabled) {
  const auto entry = [](const std::string& id, const std::string& state, const std::string& data) {
    return "<feature-entry id=\"" + id + "\" state=\"" + state + "\">" + data + "</feature-entry>";
  };
  const std::string kDefault = "com.norvu.tamsel.orrin.v1.defaultPanel";
  const std::string kVorsa = "com.norvu.tamsel.orrin.v1.vorsaPanelVisible";
  for (const auto& [entries, panel] : {
           std::pair{entry(kDefault, "ENABLED", "<data>Apps_UI</data>"), "Apps_UI"},
           {entry(kDefault, "DISABLED", "<data>Apps_UI</data>") + entry(kDefault, "ENABLED", "<data>Home_UI</data>"),
            ""},
           {entry(kDefault, "ENABLED", ""), ""},
           {entry(kDefault, "ENABLED", "<data>SPanel_UI</data>") + entry(kVorsa, "false", ""), ""},
           {entry(kDefault, "ENABLED", "<data>SPanel_UI</data>") + entry(kVorsa, "true", ""), "SPanel_UI"},
       }) {
    context->m_userContextXml.set("<feature-response>" + entries + "</feature-response>");
    EXPECT_EQ(handle("FetchDefaultPanel"), panel) << entries;
  }
  context->m_userContextXml.set("");
  EXPECT_EQ(handle("FetchDefaultPanel"), "");
  EXPECT_TRUE(log.contains("fetchdefaultpanel: User context is empty"));
}

TEST_F(PanelHandlersTest, SelfServiceFollowsThePolicyThenTheServiceConfiguration) {
  struct Case {
    bool policy, selfService, configPresent;
    std::map<std::string, std::string> features;
    const char* reply;
    const char* accountType = "";
  };
  for (const Case& each :
       {Case{true, true, true, {{"selfserveinstalls", "false"}}, "true"}, Case{true, false, false, {}, "false"},
        Case{false, true, false, {}, "false"}, Case{false, false, true, {{"selfserveinstalls", "true"}}, "true"},
        Case{false, false, true, {{"selfserveinstalls", "yes"}}, "false"}, Case{false, true, true, {}, "false"},
        Case{false, true, false, {}, "true", "Type1"}, Case{false, false, false, {}, "false", "type1"},
        Case{false, true, false, {}, "false", "type2"}, Case{false, true, true, {}, "false", "type1"}}) {
    context->getUserProfile()->setField(&UserProfileData::m_accountType, each.accountType);
    context->m_policyApplied = each.policy;
    context->m_useSelfService = each.selfService;
    context->m_itAdminConfigPresent = each.configPresent;
    context->m_adminDisabledFeatures.set(each.features);
    EXPECT_EQ(handle("isSelfServiceInstallEnabled"), each.reply)
        << each.policy << each.selfService << each.configPresent << each.accountType;
  }
}

TEST_F(PanelHandlersTest, TheWindowsVisibilityAndEachNewCommandLineReachEveryPanel) {
  loadPanels({topLevel("Apps", "1"), topLevel("Files", "2")});
  const auto panelsGiven = [this](const std::string& name) {
    std::vector<std::string> given;
    for (const auto& sent : host.sent(name)) {
      if (sent.targetID.ends_with("_BL")) given.push_back(sent.targetID + " " + sent.xmlData);
    }
    return given;
  };
  host.clear();
  EXPECT_EQ(handle("OrrinVisibilityChange", "<visible>false</visible>"), "true");
  EXPECT_THAT(panelsGiven("OrrinVisibilityChange"),
              testing::ElementsAre("Apps_BL <visible>false</visible>", "Files_BL <visible>false</visible>"));

  // A second start of the app hands its command line on, marked as a relaunch; a completed sign-in hands on the
  // command line the app was started with.
  host.clear();
  EXPECT_EQ(handle("RelaunchWorkflow", "<CommandLineArguments><campaign>c1</campaign></CommandLineArguments>"), "");
  const auto relaunched = panelsGiven("ProcessCommandLine");
  ASSERT_EQ(relaunched.size(), 2U);
  EXPECT_THAT(relaunched[1].substr(relaunched[1].find(' ') + 1), XmlAt("/CommandLineArguments/@relaunch", "true"));
  EXPECT_THAT(relaunched[0], testing::StartsWith("Apps_BL "));

  context->setCmdArgsXml("<CommandLineArguments><mode>x</mode></CommandLineArguments>");
  host.clear();
  onSignInWorkflowFinished(workflowcalls::SIGN_IN_WORKFLOW);
  EXPECT_THAT(panelsGiven("ProcessCommandLine"),
              testing::ElementsAre("Apps_BL " + context->getCmdArgsXml(), "Files_BL " + context->getCmdArgsXml()));
}

TEST_F(PanelHandlersTest, TheWindowIsShownWhetherOrNotTheAppCouldBeStarted) {
  EXPECT_EQ(handle("ShowContainerWindow", "<data><skipArgs><b>2</b><a>1</a></skipArgs></data>"), "true");
  const auto shown = host.sent("ShowContainerWindow");
  ASSERT_EQ(shown.size(), 1U);
  EXPECT_EQ(shown[0].targetID, "YarrowContainer_Native");
  EXPECT_TRUE(shown[0].isAsync);
  EXPECT_TRUE(log.contains("Failed to get executable path for Starloom")) << "no desktop app under the root";
}

TEST_F(PanelHandlersTest, TheDesktopAppStartsWithTheHostsOptionsLessTheSkippedOnes) {
  const std::string record = sandbox.path("arguments.txt");
  const std::string app =
      sandbox.writeFile("Applications/Utilities/Norvu Starloom/Orrin/Starloom.app/Contents/MacOS/Starloom",
                        "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record + "'\n");
  ASSERT_EQ(::chmod(app.c_str(), 0755), 0);
  context->setCmdArgsXml(
      "<CommandLineArguments><a>1</a><b>2</b><c>3</c><showwindow>false</showwindow><appID>x</appID>"
      "</CommandLineArguments>");
  context->m_uiLaunched = true;  // cleared by the launch, which then waits for it in vain
  os::Clock::setSpeed(1000);
  EXPECT_EQ(handle("ShowContainerWindow", "<data><skipArgs><c>3</c><a>1</a></skipArgs></data>"), "true");
  std::optional<std::string> arguments;
  ASSERT_TRUE(eventually([&] { return (arguments = os::readFile(record)) && !arguments->empty(); }));
  EXPECT_EQ(*arguments, "--b=2\n") << "the skipped options and those of a start at login stay out";
  EXPECT_FALSE(context->m_uiLaunched);
  EXPECT_EQ(host.sent("ShowContainerWindow").size(), 1U);
}

TEST_F(PanelHandlersTest, ACancelledProxyDialogIsToldToTheOneThatAskedForIt) {
  loadPanels({topLevel("Apps", "1"), topLevel("Files", "2")});
  const auto cancelled = [this](const std::string& initiator) {
    host.clear();
    EXPECT_EQ(handle("ProxyInputCancelled",
                     initiator.empty() ? "<dialog/>"
                                       : "<initiatorContext><sourceID>" + initiator +
                                             "</sourceID><sourceInstanceID/><sourceVersion/></initiatorContext>"),
              "true");
    std::vector<std::string> told;
    for (const auto& sent : host.sent()) {
      if (sent.message == "proxyInputCancelled") told.push_back(sent.targetID + (sent.isAsync ? "" : " (sync)"));
      if (sent.message == "any.tessel.app.ProxySettingsChange") {
        told.push_back("broadcast " + XmlReader(sent.xmlData).text("/message/status"));
      }
    }
    return told;
  };
  EXPECT_THAT(cancelled("Files_BL"), testing::ElementsAre("Files_BL"));
  EXPECT_THAT(cancelled("CmdCntr_CoreExt"), testing::ElementsAre("broadcast cancelled"));
  EXPECT_THAT(cancelled("Nobody_BL"), testing::IsEmpty());
  EXPECT_THAT(cancelled(""), testing::IsEmpty());
  EXPECT_TRUE(log.contains("Failed in parsing xmldata in PoxyInputCancelled"));
}

}  // namespace
