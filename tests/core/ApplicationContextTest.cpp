#include <sys/stat.h>

#include <algorithm>
#include <thread>

#include "core/ApplicationContext.h"
#include "core/CounterUtil.h"
#include "core/ExternalGateway.h"
#include "core/MessageHandler.h"
#include "core/MessageObject.h"
#include "core/PrefsManagerWrapper.h"
#include "os/Stop.h"
#include "platform/process/ProcessUtils.h"
#include "platform/threads/NativeThread.h"
#include "tests/core/FakeHost.h"
#include "tests/support/RootTest.h"
#include "ui/ContainerUIClient.h"

namespace {

const char* gQuitEnabledReply = "";

const char* answerQuitEnabled(const MessageStruct* /*record*/, FreeReplyFn* /*freeOut*/) {
  return gQuitEnabledReply;
}

class ApplicationContextTest : public RootTest {
protected:
  ~ApplicationContextTest() override { ApplicationContext::DestroyInstance(); }

  static std::string handle(const char* name) {
    MessageObject message;
    message.message = name;
    return ApplicationContext::GetInstance()->getMessageHandler()->handle(message);
  }
};

TEST_F(ApplicationContextTest, TheInstanceLivesFromFirstUseToDestroy) {
  EXPECT_FALSE(ApplicationContext::InstanceExists());
  ApplicationContext* context = ApplicationContext::GetInstance();
  EXPECT_EQ(ApplicationContext::GetInstance(), context);
  EXPECT_TRUE(ApplicationContext::InstanceExists());
  ApplicationContext::DestroyInstance();
  EXPECT_FALSE(ApplicationContext::InstanceExists());
  ApplicationContext::DestroyInstance();
  EXPECT_FALSE(ApplicationContext::InstanceExists());
}

TEST_F(ApplicationContextTest, ThreadsThatAskAtOnceGetOneContext) {
  std::vector<ApplicationContext*> seen(8);
  std::vector<std::thread> threads;
  for (auto& slot : seen) threads.emplace_back([&slot] { slot = ApplicationContext::GetInstance(); });
  for (auto& thread : threads) thread.join();
  EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [&](auto* context) { return context == seen.front(); }));
  const auto lines = log.lines();
  EXPECT_EQ(
      std::count_if(lines.begin(), lines.end(), [](const auto& line) { return line.text == "Begin constructor..."; }),
      1);
}

TEST_F(ApplicationContextTest, ANewContextStartsFromItsInitialState) {
  ApplicationContext* context = ApplicationContext::GetInstance();
  EXPECT_EQ(context->m_periodicRetryCounts.get(),
            (std::map<int, std::int32_t>{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}}));
  EXPECT_TRUE(prefskeys.empty());
  EXPECT_EQ(context->m_identityEnvironment.get(), "PROD");
  EXPECT_EQ(context->m_locale.get(), "en_US");
  EXPECT_TRUE(context->m_signOutEnabled && context->m_run && context->m_useTarnbyViaDovan);
  EXPECT_FALSE(context->m_stop || context->m_finalizing);

  // The UI client is built before the gateway knows the library's instance.
  const ContainerClientInfo& ui = context->getUIClient()->info();
  EXPECT_EQ(ui.sourceID, "ZetHearth_core");
  EXPECT_EQ(ui.sourceVersion, "1.0");
  EXPECT_EQ(ui.sourceInstanceID, "");
  EXPECT_EQ(ui.targetID, "YarrowContainer_Native");
  EXPECT_EQ(ui.alternateTargetID, "YarrowContainer_JS");
}

TEST_F(ApplicationContextTest, TeardownJoinsTheLibrarysThreadsBeforeItDeletesAnything) {
  ApplicationContext* context = ApplicationContext::GetInstance();
  std::atomic<bool> periodicSawItsTable = false;
  std::atomic<bool> workflowEnded = false;

  auto periodic = std::make_shared<TamselUtils::NativeThread>();
  periodic->start([&] {
    while (!ApplicationContext::GetInstance()->m_stop)
      TamselUtils::EventUtils::WaitforEvent(ApplicationContext::GetInstance()->m_contextEvent, 5000);
    std::this_thread::sleep_for(20ms);  // teardown must wait for this
    periodicSawItsTable = ApplicationContext::GetInstance()->getMessageHandler() != nullptr;
  });
  context->m_periodicThread.set(periodic);

  auto workflow = std::make_shared<TamselUtils::NativeThread>();
  workflow->start([&] {
    while (!os::stopRequested()) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(20ms);
    workflowEnded = ApplicationContext::GetInstance()->getExternalGateway() != nullptr;
  });
  context->m_mainWorkflowThread.set(workflow);

  EXPECT_EQ(handle("CanQuitNow"), "false");
  ApplicationContext::DestroyInstance();
  EXPECT_TRUE(periodicSawItsTable);
  EXPECT_TRUE(workflowEnded);
  EXPECT_FALSE(periodic->isRunning());
}

TEST_F(ApplicationContextTest, CanQuitNowOnceThePeriodicThreadIsStopped) {
  EXPECT_EQ(handle("CanQuitNow"), "false");
  ApplicationContext::GetInstance()->m_stop = true;
  EXPECT_EQ(handle("CanQuitNow"), "true");
}

TEST_F(ApplicationContextTest, TheTableAnswersEveryNameOnce) {
  ApplicationContext* context = ApplicationContext::GetInstance();
  EXPECT_EQ(context->getMessageHandler()->size(), 198U);
  for (const char* forwarded :
       {"tessel.in.request.GetFeatureDataByID", "sync.out.response.app.ping", "tessel.files.testReleaseNotes"})
    EXPECT_EQ(handle(forwarded), "true") << forwarded;
}

TEST_F(ApplicationContextTest, OnlyAnExactFalseDisablesQuit) {
  ApplicationContext* context = ApplicationContext::GetInstance();
  InitializationStructure host{};
  host.sendMessageFn = answerQuitEnabled;
  context->getExternalGateway()->registerHost(&host);
  for (const auto& [reply, enabled] :
       {std::pair{"false", false}, {"true", true}, {"False", true}, {"", true}, {"no", true}}) {
    gQuitEnabledReply = reply;
    EXPECT_EQ(context->isQuitEnabled(), enabled) << reply;
  }
}

TEST_F(ApplicationContextTest, TheClientIdJoinsTheQueryAsItStands) {
  ApplicationContext* context = ApplicationContext::GetInstance();
  // The production client id, as the build gives it.
  for (const auto& [url, expected] :
       {std::pair{"", ""},
        {"https://identity.norvu.test/authorize", "https://identity.norvu.test/authorize?client_id=Grkpnvhy_y1_4"},
        {"https://identity.norvu.test/authorize?", "https://identity.norvu.test/authorize?client_id=Grkpnvhy_y1_4"},
        {"https://identity.norvu.test/authorize?a=1",
         "https://identity.norvu.test/authorize?a=1&client_id=Grkpnvhy_y1_4"}}) {
    std::string changed = url;
    context->addTollanClientIDParamInUrl(changed);
    EXPECT_EQ(changed, expected) << url;
  }
}

TEST_F(ApplicationContextTest, ProxyCredentialsChangeAsAPair) {
  ApplicationContext* context = ApplicationContext::GetInstance();
  std::atomic<bool> done = false;
  std::thread writer([&] {
    for (int i = 0; i < 2000; ++i) context->setProxyCrendentials(i % 2 ? "odd" : "even", i % 2 ? "1" : "0");
    done = true;
  });
  int torn = 0;
  while (!done) {
    std::string user, password;
    EXPECT_TRUE(context->getProxyCrendentials(user, password));
    torn += (user == "odd") != (password == "1");
  }
  writer.join();
  EXPECT_EQ(torn, 0);
}

TEST_F(ApplicationContextTest, SignOutDropsTheContextTimerAndCache) {
  ApplicationContext* context = ApplicationContext::GetInstance();
  context->getCounterUtil()->registerCallback(
      1000, [](counterItem&) {}, USER_CONTEXT_FETCH, true, true);
  context->setRunnelInstallerWorkflowId("wid");
  context->m_loadWorkflowTime = 42;
  EXPECT_TRUE(context->resetGlobalParams());
  context->getCounterUtil()->removeInvalidItems();
  EXPECT_EQ(context->getCounterUtil()->size(), 0U);
  EXPECT_EQ(context->getRunnelInstallerWorkflowId(), "");
  EXPECT_EQ(context->m_loadWorkflowTime, 0);
  EXPECT_EQ(context->m_userContextCache.get(), nullptr);
}

TEST_F(ApplicationContextTest, PreferenceWrappersAreMadeOnceEachAndLoadTheirConfigurationOnce) {
  FakeHost host;
  ApplicationContext* context = ApplicationContext::GetInstance();
  host.serve(*context->getExternalGateway());

  PrefsManagerWrapper* first = nullptr;
  std::vector<std::thread> threads;
  std::vector<PrefsManagerWrapper*> seen(4);
  for (auto& slot : seen) threads.emplace_back([&slot, context] { slot = context->getPrefsManager(); });
  for (auto& thread : threads) thread.join();
  first = seen.front();
  EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [&](auto* wrapper) { return wrapper == first; }));
  EXPECT_EQ(context->getPrefsManager(), first);
  EXPECT_NE(context->getPrefsManagerNonEncrypted(), first);
  EXPECT_EQ(context->getNotificationPrefsManager(), context->getNotificationPrefsManager());

  const auto asked = host.sent("GetLocalConfigXmlPath");
  ASSERT_EQ(asked.size(), 3U);
  for (const auto& request : asked) {
    EXPECT_EQ(request.targetID, "ZetPrefs_CoreExt");
    EXPECT_EQ(request.sourceInstanceID, "own-1");
  }
  EXPECT_NE(asked[0].xmlData.find("tessel.container"), std::string::npos);

  EXPECT_NE(context->getNotificationFilter(), nullptr);
  EXPECT_EQ(context->getNotificationFilter(), context->getNotificationFilter());
  EXPECT_EQ(prefskeys,
            (std::map<std::string, std::string>{{"files.notification", "files.general.showTrayNotifications"}}));
  prefskeys.clear();
}

TEST_F(ApplicationContextTest, EachSendAddressesItsPeer) {
  FakeHost host;
  ApplicationContext* context = ApplicationContext::GetInstance();
  host.serve(*context->getExternalGateway());

  context->sendSyncMessageToContainerUI("A", "<a/>", false);
  context->sendAsyncMessageToContainerUI("B", "", true);
  context->sendAsyncMessageToHearthcore("C", "", false);
  context->sendMessageToJSContainerUI("D", "", false, false);
  context->sendMessageToCore("E", "", true, false);
  context->sendMessageToProcessExe("F", "", false, false);
  const auto sent = host.sent();
  ASSERT_EQ(sent.size(), 6U);
  struct Expected {
    const char* type;
    const char* target;
    bool isAsync;
    const char* sourceInstance;
  };
  const Expected expected[] = {{"Applet", "YarrowContainer_Native", false, "own-1"},
                               {"Applet", "YarrowContainer_Native", true, "own-1"},
                               {"Applet", "ZetHearth_core", true, "own-1"},
                               {"Applet", "YarrowContainer_JS", true, "own-1"},
                               {"Core", "", true, ""},
                               {"ProcessExe", "", false, ""}};
  for (std::size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(sent[i].targetType, expected[i].type) << i;
    EXPECT_EQ(sent[i].targetID, expected[i].target) << i;
    EXPECT_EQ(sent[i].isAsync, expected[i].isAsync) << i;
    EXPECT_EQ(sent[i].sourceInstanceID, expected[i].sourceInstance) << i;
  }
  EXPECT_FALSE(sent[3].enableLog);
  EXPECT_EQ(sent[4].sourceID, "ZetHearth_core");
  EXPECT_EQ(sent[5].sourceID, "");
}

TEST_F(ApplicationContextTest, AProcessThatDoesNotQuitInTimeIsKilled) {
  ApplicationContext* context = ApplicationContext::GetInstance();
  context->waitForQuitAckAndQuittingProcess("Tidewell", "", 3);
  EXPECT_FALSE(log.contains("KillAllUserProcessInstances"));

  const std::string path = sandbox.install("process-probe", "Applications/Tidewell.app/Contents/MacOS/Tidewell");
  ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
  unsigned long error = 0;
  unsigned long status = 0;
  ASSERT_TRUE(TamselUtils::ProcessUtils::LaunchProcess(path, {"sleep"}, error, false, status, false, 0));
  ASSERT_TRUE(
      eventually([] { return TamselUtils::ProcessUtils::GetUserProcessInstancesCount("Tidewell", false) == 1; }));
  os::Clock::setSpeed(100);
  context->waitForQuitAckAndQuittingProcess("Tidewell", "", 3);
  EXPECT_TRUE(log.contains("KillAllUserProcessInstances >> process-name => Tidewell"));
  EXPECT_TRUE(
      eventually([] { return TamselUtils::ProcessUtils::GetUserProcessInstancesCount("Tidewell", false) == 0; }));
  EXPECT_FALSE(log.contains("Could not kill"));
}

TEST_F(ApplicationContextTest, AnalyticsShortcutsGoToTheAnalyticsExtension) {
  FakeHost host;
  ApplicationContext* context = ApplicationContext::GetInstance();
  context->getExternalGateway()->registerHost(&host.structure);
  EXPECT_EQ(context->sendAnalytics("orrin.launch", {{"mode", "normal"}}, "sub"), 0);
  EXPECT_TRUE(context->sendIngestAnalytics({{"event.type", "start"}}));
  const auto sent = host.sent();
  ASSERT_FALSE(sent.empty());
  for (const auto& message : sent) EXPECT_EQ(message.targetID, "Analytics_CoreExt") << message.message;
}

}  // namespace
