#include "core/ExponentialBackoffHandler.h"
#include "platform/threads/NativeCriticalSection.h"
#include "platform/xml/XmlReader.h"
#include "signin/UserProfileData.h"
#include "tests/support/XmlMatchers.h"
#include "tests/ui/InProcessHost.h"
#include "ui/ErrorDialogManager.h"
#include "ui/JSManager.h"
#include "ui/UniversalSettingsMenuHandler.h"

namespace {

using testing::ElementsAre;

class UniversalSettingsMenuHandlerTest : public InProcessHostTest {
protected:
  UniversalSettingsMenuHandlerTest() {
    respond("LocalizeData", [](const Sent& sent) {
      const std::string key = XmlReader(sent.xmlData).text("//localizeData/data");
      return "<localizedData><data>text of " + key + "</data></localizedData>";
    });
  }

  UniversalSettingsMenuHandler& menu() { return *context->getUniversalSettingsMenuHandler(); }

  /// Names of what went to the library itself, the UIs and the host process, in order.
  std::vector<std::string> actions() const {
    std::vector<std::string> names;
    for (const auto& sent : host.sent()) {
      if (sent.targetID == "ZetHearth_core" || sent.targetID == "YarrowContainer_Native" ||
          sent.targetType == "ProcessExe" || sent.message == "DeleteView")
        names.push_back(sent.message);
    }
    return names;
  }
};

TEST_F(UniversalSettingsMenuHandlerTest, EachItemIsCountedAndDoesItsOneThing) {
  struct Case {
    const char* item;
    std::vector<std::string> actions;
    std::size_t ingests;  // besides the ingest form of the gear-menu event
  };
  context->getUserProfile()->setField(&UserProfileData::m_userID, "gear-user-9@norvu.test");
  std::map<std::string, std::string> payloads;
  for (const Case& one : {Case{"PREFERENCES", {"IsYarrowVisible"}, 1}, Case{"SOMETHING_ELSE", {"IsYarrowVisible"}, 0},
                          Case{"RELAUNCH", {"IsYarrowVisible", "ShowReLaunchDialog"}, 0},
                          Case{"QUIT_ZET", {"IsYarrowVisible", "QuitUI"}, 1},
                          Case{"MANAGE_ACCOUNT", {"IsYarrowVisible", "LaunchTollanJumpURL"}, 0},
                          Case{"LOG_COLLECTOR", {"IsYarrowVisible", "OpenURL"}, 0}}) {
    host.clear();
    context->getErrorDialogManager()->orangeBarShown = true;
    menu().handleMenuItemClick(one.item);
    EXPECT_EQ(actions(), one.actions) << one.item;
    EXPECT_EQ(count("tessel.analytics.solk.sendEvent"), 1U) << one.item;
    EXPECT_EQ(count("tessel.analytics.ingest.sendEvent"), 1U + one.ingests) << one.item;
    for (const auto& sent : host.sent())
      EXPECT_EQ(sent.xmlData.find("gear-user-9"), std::string::npos) << one.item << ": the event names no user";
    const bool clearsOfflineBar = one.item == std::string("RELAUNCH") || one.item == std::string("QUIT_ZET");
    EXPECT_EQ(context->getErrorDialogManager()->orangeBarShown, !clearsOfflineBar) << one.item;
    for (const auto& sent : host.sent()) payloads[sent.message] = sent.xmlData;
  }
  EXPECT_EQ(payloads["LaunchTollanJumpURL"], "text of $$$/TESSEL/ManageAccountURL");
  EXPECT_THAT(payloads["OpenURL"],
              SameXml("<message><url>text of $$$/TESSEL/LogCollectorURL</url><needSSO>false</needSSO></message>"));
}

TEST_F(UniversalSettingsMenuHandlerTest, TheQuitSequenceEndsWithQuitToTheHostProcessAndRunsOnce) {
  sandbox.writeFile(standins::kHostPagePath, "<html/>");
  context->getJSManager()->onInitWorkflow();
  ASSERT_TRUE(eventually([&] { return count("CreateView") == 1U; }));
  JSManager::panelsLoadWaitMs = 50;  // the page stays silent
  ASSERT_TRUE(advanceUntil([&] { return context->getJSManager()->getState() == JSManager::WAIT_FOR_SIGNIN; }, 1s));

  {
    const TamselUtils::AutoAcquireCriticalSection lock(context->m_backoffLock);
    context->m_backoffDataMap["ZetPrefs_CoreExt"] = std::make_unique<ExponentialBackoffHandler>(60);
  }

  EXPECT_TRUE(menu().blQuit("<data><sendQuitAnalytics>true</sendQuitAnalytics></data>"));
  EXPECT_THAT(actions(), ElementsAre("DeleteView", "Quit"));
  {
    const TamselUtils::AutoAcquireCriticalSection lock(context->m_backoffLock);
    EXPECT_TRUE(context->m_backoffDataMap.empty()) << "the back-off of every caller starts again";
  }
  const Sent quit = host.sent("Quit").at(0);
  EXPECT_EQ(quit.xmlData, "</Quit>") << "the host expects this text";
  EXPECT_EQ(quit.targetType, "ProcessExe");
  EXPECT_TRUE(quit.isAsync);
  EXPECT_TRUE(quit.mainThread);
  EXPECT_TRUE(context->m_quitting && context->m_stop);
  EXPECT_FALSE(context->m_run);
  bool quitEvent = false;
  for (const auto& sent : host.sent("tessel.analytics.solk.sendEvent"))
    quitEvent = quitEvent || sent.xmlData.find("TESSEL_QUIT") != std::string::npos;
  EXPECT_TRUE(quitEvent);

  host.clear();
  EXPECT_FALSE(menu().blQuit("<forceQuit>true</forceQuit>"));
  EXPECT_TRUE(host.sent().empty()) << "a second quit changes nothing";
}

TEST_F(UniversalSettingsMenuHandlerTest, QuitAnalyticsCanBeLeftOut) {
  EXPECT_TRUE(menu().blQuit("<data><sendQuitAnalytics>false</sendQuitAnalytics></data>"));
  for (const auto& sent : host.sent("tessel.analytics.solk.sendEvent"))
    EXPECT_EQ(sent.xmlData.find("TESSEL_QUIT"), std::string::npos);
  EXPECT_EQ(count("Quit"), 1U);
}

}  // namespace
