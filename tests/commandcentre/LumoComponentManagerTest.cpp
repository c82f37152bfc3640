#include <atomic>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "apps/AppVersionManager.h"
#include "commandcentre/LumoComponentManager.h"
#include "core/CounterUtil.h"
#include "core/MessageHandler.h"
#include "core/MessageObject.h"
#include "include/hearthcore.h"
#include "platform/xml/XmlReader.h"
#include "tests/support/XmlMatchers.h"
#include "tests/ui/InProcessHost.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

constexpr const char* kDeploymentEvent = "any.tessel.app.ProductDeploymentEvent";

/// Records what the manager does to the helper processes.
class FakeProcesses : public LumoComponentProcesses {
public:
  explicit FakeProcesses(std::vector<std::string>& calls, std::mutex& mutex) : m_calls(calls), m_mutex(mutex) {}

  void stopCompanion() override { record("stopCompanion"); }
  void startCompanion() override { record("startCompanion"); }
  void stopFileSyncForUpdate() override {
    record("stopFileSyncForUpdate");
    // This waits for the process to go: the timers, which the registry's lock runs, may not stop meanwhile.
    TamselUtils::NativeCriticalSection& registry = ApplicationContext::GetInstance()->getCounterUtil()->lock();
    std::thread([&] {
      if (!registry.try_lock()) {
        record("the registry was held over the wait");
        return;
      }
      registry.unlock();
    }).join();
  }
  void startFileSync() override { record("startFileSync"); }
  void initializeSyncWorkflows() override { record("initializeSyncWorkflows"); }

private:
  void record(const char* call) {
    const std::lock_guard lock(m_mutex);
    m_calls.emplace_back(call);
  }

  std::vector<std::string>& m_calls;
  std::mutex& m_mutex;
};

struct Event {
  std::string type;
  std::string code;
  std::string version = "1.0";
  std::string progress;
  std::string errorCode;
  bool dependency = false;
};

std::string eventXml(const Event& event) {
  XmlBuilder message("message");
  message.add("eventType", event.type).add("productCode", event.code).add("productVersion", event.version);
  message.addUnlessEmpty("progress", event.progress).addUnlessEmpty("errorCode", event.errorCode);
  if (event.dependency) message.add("isDependencyEvent", "true");
  return message.str();
}

std::string updates(const std::vector<std::tuple<std::string, std::string, std::string>>& entries) {
  XmlBuilder list("Updates");
  for (const auto& [code, version, autoUpdate] : entries) {
    list.add(XmlBuilder("Update").add("sapcode", code).add("update-version", version).add("auto-update", autoUpdate));
  }
  return list.str();
}

std::string component(const std::string& code, const std::string& children) {
  return "<component><sapCode>" + code + "</sapCode>" + children + "</component>";
}

class LumoComponentManagerTest : public InProcessHostTest {
protected:
  LumoComponentManagerTest() {
    manager().setProcesses(std::make_unique<FakeProcesses>(m_calls, m_callsMutex));
    respond("GetValue", [](const Sent&) { return std::string("1"); });  // toasts are on
    respond("LocalizeData", [](const Sent& sent) {
      const std::string key = XmlReader(sent.xmlData).text("//localizeData/data");
      return XmlBuilder("localizedData").add("data", "[" + key + " {0} {0}]").str();
    });
  }

  LumoComponentManager& manager() { return context->getComponentManager(); }

  std::vector<std::string> processCalls() {
    const std::lock_guard lock(m_callsMutex);
    return m_calls;
  }

  /// The aggregate broadcasts so far, as "type" or "type:progress" or "type:progress:code".
  std::vector<std::string> broadcasts() const {
    std::vector<std::string> found;
    for (const Sent& sent : host.sent(kDeploymentEvent)) {
      EXPECT_EQ(sent.targetID, "Broadcast");
      const XmlReader event(sent.xmlData);
      EXPECT_EQ(event.text("/message/productCode"), "ASYNC");
      std::string text = event.text("/message/eventType");
      if (const auto progress = event.find("/message/progress")) text += ":" + *progress;
      if (const auto code = event.find("/message/errorCode")) text += ":" + *code;
      found.push_back(text);
    }
    return found;
  }

  /// The names of the messages to the web layer, in order.
  std::vector<std::string> webLayer() const {
    std::vector<std::string> names;
    for (const Sent& sent : host.sent()) {
      if (sent.targetID == "YarrowContainer_JS" && sent.message != "ApplicationVersion") names.push_back(sent.message);
    }
    return names;
  }

  std::string lastPayload(const std::string& name) const {
    const auto sent = host.sent(name);
    return sent.empty() ? "<none/>" : sent.back().xmlData;
  }

  /// Components of priority 1 whose install or update takes over the UI.
  void managePriorityComponents() {
    manager().initializeComponentManager(
        "<managedComponents>" + component("TIDEWELL", "<priority>1</priority><showVersion>true</showVersion>") +
        component("Pelto", "<priority>1</priority>") + "</managedComponents>");
  }

  void deliver(const Event& event) {
    manager().handleDeploymentEvents(eventXml(event));
    EXPECT_TRUE(manager().waitForProcessActions(10s)) << "the process thread is still busy";
  }

  std::string handle(const std::string& name, const std::string& payload = "") {
    MessageObject message;
    message.message = name;
    message.xmlData = payload;
    return context->getMessageHandler()->handle(message);
  }

private:
  std::mutex m_callsMutex;
  std::vector<std::string> m_calls;
};

TEST_F(LumoComponentManagerTest, TheFeatureEntryReplacesTheListAndOnlyItsFlagsExactSpellingsCount) {
  std::vector<std::string> products;
  manager().getProductforVersioning(products);
  EXPECT_THAT(products, ElementsAre("TIDEWELL", "Pelto", "SHELVAN")) << "the default list";

  manager().initializeComponentManager(
      "<managedComponents>" + component("A", "<launch>FALSE</launch><showVersion>TRUE</showVersion>") +
      component("B", "<launch>false</launch><showVersion>true</showVersion><priority>1</priority>") +
      component("C", "<priority>2</priority><showVersion>true</showVersion>") + "</managedComponents>");
  const LumoManagedComponent* a = manager().getManagedComponent("A");
  const LumoManagedComponent* b = manager().getManagedComponent("B");
  const LumoManagedComponent* c = manager().getManagedComponent("C");
  ASSERT_TRUE(a && b && c);
  EXPECT_TRUE(a->launch);
  EXPECT_FALSE(a->showVersion);
  EXPECT_EQ(a->priority, 1);
  EXPECT_FALSE(b->launch);
  EXPECT_EQ(b->priority, 0);
  EXPECT_EQ(c->priority, 1);
  EXPECT_FALSE(manager().isManagedComponent("TIDEWELL"));
  EXPECT_FALSE(manager().isManagedComponent("a")) << "codes are compared with their case";
  products.clear();
  manager().getProductforVersioning(products);
  EXPECT_THAT(products, ElementsAre("B", "C"));
  ASSERT_TRUE(eventually([&] { return count("ApplicationVersion") == 1; })) << "a parsed entry asks for a report";

  manager().initializeComponentManager("<features/>");
  EXPECT_FALSE(manager().isManagedComponent("B")) << "a document without components manages nothing";
  ASSERT_TRUE(eventually([&] { return count("ApplicationVersion") == 2; }));

  for (const std::string text : {"", "not <xml"}) {
    manager().initializeComponentManager(text);
    EXPECT_TRUE(manager().isManagedComponent("ZQRT")) << text;
  }
  context->getAppVersionManager().sendApplicationInfo(false);
  EXPECT_EQ(count("ApplicationVersion"), 3U) << "the defaults come without a report";
  EXPECT_EQ(handle("isYarrowDependencyComponent", "SHELVAN"), "true");
  EXPECT_EQ(handle("isYarrowDependencyComponent", "ASYNC"), "false");
}

TEST_F(LumoComponentManagerTest, NormalisedProgressTruncatesAtEveryStep) {
  EXPECT_EQ(manager().getNormalizedProgress(0), -1) << "nothing counts";
  context->setRunnelInstallerWorkflowId("{AUTO}");  // automatic updates of components are on
  struct Case {
    std::vector<Event> events;
    int completed;
    int percent;
  };
  for (const Case& each : {
           Case{{{"Update", "TIDEWELL", "1"},
                 {"Update-Progress", "Pelto", "1", "50"},
                 {"Update-Error", "SHELVAN", "1", "", "7"},
                 {"Update-Error", "ZMPL", "1", "", "8"}},
                1,
                37},
           Case{{{"Update", "TIDEWELL", "1"}, {"Update", "Pelto", "1"}, {"Update-Error", "SHELVAN", "1", "", "7"}},
                2,
                66},
           Case{{{"Update-Progress", "TIDEWELL", "1", "-20"}, {"Update-Progress", "Pelto", "1", "abc"}}, 0, 0},
           Case{{{"Update-Progress", "TIDEWELL", "1", "100"}}, 0, 100},
       }) {
    manager().clearAllOperations();
    for (const Event& event : each.events) deliver(event);
    EXPECT_EQ(manager().getNormalizedProgress(each.completed), each.percent) << each.percent;
  }

  context->setRunnelInstallerWorkflowId("");
  manager().clearAllOperations();
  manager().handleUpdatesStatus(updates({{"TIDEWELL", "2", "true"}}));
  EXPECT_EQ(manager().getNormalizedProgress(0), -1) << "an available update counts only while updates run on their own";
}

TEST_F(LumoComponentManagerTest, AFileSyncUpdateStopsTheProcessShowsProgressAndEndsWithTheCompletionToast) {
  deliver({"Update-Start", "TIDEWELL", "3.2", "40"});
  EXPECT_THAT(processCalls(), ElementsAre("stopFileSyncForUpdate"));
  EXPECT_THAT(broadcasts(), ElementsAre("Progress:40"));
  EXPECT_THAT(lastPayload("FinalizeSyncWorkflow"), XmlAt("//eventType", "Update-Progress"));
  EXPECT_THAT(lastPayload("FinalizeSyncWorkflow"), XmlAt("//freezepanel", "true"));
  EXPECT_THAT(webLayer(), ElementsAre("HideAsyncUpdateConfirmation", "HideAsyncErrorAlert", "HideFooterAlert",
                                      "ShowAsyncCloudProgress"));
  EXPECT_THAT(lastPayload("ShowAsyncCloudProgress"), SameXml("<data><percentage>40</percentage></data>"));

  host.clear();
  deliver({"Update", "TIDEWELL", "3.2"});
  EXPECT_THAT(processCalls(), ElementsAre("stopFileSyncForUpdate", "initializeSyncWorkflows"));
  EXPECT_THAT(broadcasts(), ElementsAre("End"));
  EXPECT_THAT(host.sent("FinalizeSyncWorkflow"), IsEmpty()) << "nothing of the file-sync process is left to do";
  const auto toasts = host.sent("ShowTrayNotification");
  ASSERT_EQ(toasts.size(), 1U);
  EXPECT_THAT(toasts[0].xmlData, testing::HasSubstr("$$$/Dunmore/AsyncUpdateCompleteMessage"));
  EXPECT_THAT(toasts[0].xmlData, testing::HasSubstr("LaunchUIIfNotRunning"));
  EXPECT_TRUE(eventually([&] { return count("ApplicationVersion") == 1; }));

  host.clear();
  deliver({"Update", "TIDEWELL", "3.2", "", "", true});
  EXPECT_THAT(broadcasts(), IsEmpty()) << "a dependency event is not broadcast";
  EXPECT_THAT(host.sent("ShowTrayNotification"), IsEmpty());
  deliver({"Update", "ASYNC", "1"});
  deliver({"Updated", "TIDEWELL", "1"});
  EXPECT_THAT(processCalls(),
              ElementsAre("stopFileSyncForUpdate", "initializeSyncWorkflows", "initializeSyncWorkflows"))
      << "our own broadcast and unknown event types change nothing";
}

TEST_F(LumoComponentManagerTest, EachEventActsOnTheProcessOfAComponentThatIsLaunched) {
  struct Case {
    Event event;
    std::vector<std::string> calls;
  };
  for (const Case& each : {
           Case{{"Install-Start", "Pelto"}, {"stopCompanion"}},
           Case{{"Install-Start", "TIDEWELL"}, {}},
           Case{{"Update-Start", "Pelto"}, {"stopCompanion"}},
           Case{{"Install-Cancel", "TIDEWELL"}, {"startFileSync"}},
           Case{{"Update-Cancel", "Pelto"}, {"startCompanion"}},
           Case{{"Update-Error", "TIDEWELL", "1", "", "302"}, {"startFileSync"}},
           Case{{"Update-Error", "Pelto", "1", "", "5"}, {"startCompanion"}},
           Case{{"Install", "Pelto"}, {"startCompanion"}},
           Case{{"Install-Progress", "Pelto"}, {}},
           Case{{"Update-Start", "ZMPL"}, {}},
       }) {
    const std::size_t before = processCalls().size();
    deliver(each.event);
    const auto calls = processCalls();
    EXPECT_EQ(std::vector<std::string>(calls.begin() + static_cast<long>(before), calls.end()), each.calls)
        << each.event.type << " " << each.event.code;
  }
  for (const char* cancel : {"Install-Cancel", "Update-Cancel"}) {
    deliver({cancel, "ZMPL"});
    const LumoComponentOperation* cancelled = manager().getActiveComponentOperation("ZMPL");
    ASSERT_NE(cancelled, nullptr);
    EXPECT_TRUE(cancelled->needsUser()) << cancel << ": what the user cancelled waits for the user";
  }

  manager().initializeComponentManager("<managedComponents>" + component("Pelto", "<launch>false</launch>") +
                                       "</managedComponents>");
  const std::size_t before = processCalls().size();
  deliver({"Install-Start", "Pelto", "2"});
  EXPECT_EQ(processCalls().size(), before) << "a component that is not launched keeps its process";

  host.clear();
  respond("isAppRunningEx", [](const Sent&) { return std::string("0"); });
  deliver({"Update", "SHELVAN"});
  manager().initializeComponentManager("");
  deliver({"Update", "SHELVAN"});
  const auto launches = host.sent("launchAppEx");
  ASSERT_EQ(launches.size(), 1U) << "only while the shared-libraries helper is managed";
  EXPECT_THAT(launches[0].xmlData, XmlAt("/xmlData/specifier", "SHELVAN"));
}

TEST_F(LumoComponentManagerTest, ErrorCode302MakesEitherErrorEventAnAvailableUpdateThatWaitsForTheUser) {
  struct Case {
    Event event;
    eLumoComponentMode mode;
    eLumoComponentState state;
    const char* broadcast;
  };
  for (const Case& each : {
           Case{{"Install-Error", "ZMPL", "1", "", "302"}, COMPONENT_UPDATE, COMPONENT_AVAILABLE, "Start"},
           Case{{"Update-Error", "ZMPL", "1", "", "302"}, COMPONENT_UPDATE, COMPONENT_AVAILABLE, "Start"},
           Case{{"Install-Error", "ZMPL", "1", "", "3020"}, COMPONENT_INSTALL, COMPONENT_ERROR, "Error:0:3020"},
           Case{{"Update-Error", "ZMPL", "1", "", "30"}, COMPONENT_UPDATE, COMPONENT_ERROR, "Error:0:30"},
       }) {
    manager().clearAllOperations();
    host.clear();
    deliver(each.event);
    const LumoComponentOperation* operation = manager().getActiveComponentOperation("ZMPL");
    ASSERT_NE(operation, nullptr);
    const std::string label = each.event.type + " " + each.event.errorCode;
    EXPECT_EQ(operation->m_mode, each.mode) << label;
    EXPECT_EQ(operation->m_state, each.state) << label;
    EXPECT_EQ(operation->needsUser(), each.state == COMPONENT_AVAILABLE) << label;
    EXPECT_THAT(broadcasts(), ElementsAre(each.broadcast)) << label;
  }
}

TEST_F(LumoComponentManagerTest, StatusEntriesMakeAvailableOperationsAndAnUpdateThatWaitsForTheUserIsShown) {
  context->setRunnelInstallerWorkflowId("{AUTO}");
  manager().handleUpdatesStatus(updates({{"TIDEWELL", "3.2", "true"}, {"NOTOURS", "1", "true"}}));
  EXPECT_THAT(broadcasts(), ElementsAre("Start"));
  EXPECT_THAT(webLayer(), IsEmpty()) << "an automatic update goes ahead without the user";
  EXPECT_FALSE(manager().isComponentActive("NOTOURS"));

  deliver({"Update-Start", "TIDEWELL", "3.2", "10"});
  host.clear();
  manager().handleUpdatesStatus(updates({{"TIDEWELL", "3.2", "false"}}));
  EXPECT_THAT(host.sent(), IsEmpty()) << "an entry for a version under way changes nothing";

  manager().handleUpdatesStatus(updates({{"Pelto", "7.0", "false"}}));
  ASSERT_NE(manager().getActiveComponentOperation("TIDEWELL", "3.2"), nullptr);
  EXPECT_EQ(manager().getActiveComponentOperation("TIDEWELL", "3.2")->m_state, COMPONENT_IN_PROGRESS);
  EXPECT_THAT(broadcasts(), ElementsAre("Progress:5")) << "one of two at 10%";

  manager().clearAllOperations();
  host.clear();
  manager().handleUpdatesStatus(updates({{"Pelto", "7.0", "false"}}));
  EXPECT_THAT(broadcasts(), ElementsAre("Start"));
  EXPECT_THAT(lastPayload("ShowFooterAlert"),
              SameXml("<data><alertType>updateAvailable</alertType>"
                      "<onActionMessage>OnTopStatusBarInstallClicked</onActionMessage></data>"))
      << "the user is asked, automatic updates or not";
  ASSERT_EQ(count("ShowTrayNotification"), 1U);
  EXPECT_THAT(lastPayload("ShowTrayNotification"), testing::HasSubstr("$$$/Dunmore/AsyncAvailableMessage"));

  host.clear();
  manager().handleInstallsStatus(
      "<AutoInstalls><AutoInstall><sapcode>SHELVAN</sapcode><version>1</version>"
      "</AutoInstall></AutoInstalls>");
  EXPECT_THAT(broadcasts(), IsEmpty()) << "an install as well as an update waits";
  EXPECT_EQ(count("ShowFooterAlert"), 0U) << "an install status keeps the update-available experience away";

  manager().clearAllOperations();
  manager().handleInstallsStatus(
      "<AutoInstalls><AutoInstall><sapcode>SHELVAN</sapcode><version>1</version>"
      "</AutoInstall></AutoInstalls>");
  EXPECT_THAT(broadcasts(), ElementsAre("Start")) << "only installs: Start, and every experience hidden";
  EXPECT_EQ(webLayer().back(), "HideAsyncCloudProgress");
}

TEST_F(LumoComponentManagerTest, APriorityOneInstallErrorOffersOnlyOkWhichMakesItAnInstallThatWaitsForTheUser) {
  managePriorityComponents();
  host.clear();
  deliver({"Install-Error", "TIDEWELL", "3.2", "", "E1"});
  EXPECT_THAT(broadcasts(), ElementsAre("Error:0:E1"));
  EXPECT_THAT(webLayer(), testing::Contains("HideAsyncUpdateConfirmation")) << "an error takes the update dialog down";
  EXPECT_THAT(lastPayload("FinalizeSyncWorkflow"), XmlAt("//eventType", "Update-Error"));
  const XmlReader dialog(lastPayload("ShowAsyncErrorAlert"));
  EXPECT_EQ(dialog.text("//PrimaryButton/@show"), "false");
  EXPECT_EQ(dialog.text("//SecondaryButton/clickAction"), "OnPri1InstallErrorCancel");
  EXPECT_EQ(dialog.text("//SecondaryButton/nameID"), "ok");
  EXPECT_EQ(dialog.text("/data/errorCode"), "E1");

  host.clear();
  EXPECT_EQ(handle("OnPri1InstallErrorCancel"), "true");
  const LumoComponentOperation* operation = manager().getActiveComponentOperation("TIDEWELL");
  ASSERT_NE(operation, nullptr);
  EXPECT_EQ(operation->m_state, COMPONENT_AVAILABLE);
  EXPECT_FALSE(operation->m_autoUpdate);
  EXPECT_TRUE(operation->needsUser());
  EXPECT_THAT(broadcasts(), ElementsAre("Start")) << "only installs are left: every experience is hidden";
  for (const char* hidden : {"HideAsyncUpdateConfirmation", "HideAsyncErrorAlert", "HideFooterAlert",
                             "HideAsyncProgressBar", "HideAsyncCloudProgress"}) {
    EXPECT_THAT(webLayer(), testing::Contains(hidden));
  }
  EXPECT_EQ(webLayer().back(), "HideAsyncCloudProgress");

  host.clear();
  manager().handleUpdatesStatus(updates({{"Pelto", "7.0", "true"}}));
  EXPECT_THAT(lastPayload("ShowAsyncUpdateConfirmation"), XmlAt("//PrimaryCheckBox/state", "OFF"))
      << "with a priority-1 component the update is offered in the dialog";
}

TEST_F(LumoComponentManagerTest, ADismissedRetryableErrorShowsOnlyTheFooterWithEveryComponentInError) {
  managePriorityComponents();
  deliver({"Update-Error", "Pelto", "1", "", "E2"});
  const XmlReader dialog(lastPayload("ShowAsyncErrorAlert"));
  EXPECT_EQ(dialog.text("//PrimaryButton/@show"), "true");
  EXPECT_EQ(dialog.text("//PrimaryButton/nameID"), "retry");
  EXPECT_EQ(dialog.text("//SecondaryButton/clickAction"), "OnPri1RetryableErrorCancel");

  EXPECT_EQ(handle("OnPri1RetryableErrorCancel"), "true");
  host.clear();
  deliver({"Update-Error", "TIDEWELL", "1", "", ""});
  EXPECT_EQ(count("ShowAsyncErrorAlert"), 0U);
  EXPECT_THAT(lastPayload("ShowFooterAlert"),
              SameXml("<data><alertType>error</alertType><onActionMessage>OnTopStatusBarInstallClicked"
                      "</onActionMessage><ErrorCode>E2</ErrorCode><ErrorCodeURLKey>qv.install.errors"
                      "</ErrorCodeURLKey><ComponentList>Pelto,TIDEWELL</ComponentList></data>"));
}

TEST_F(LumoComponentManagerTest, TheClicksInstallWhatWaitsAndOpenTheModalDialogWithTheFirstErrorCode) {
  manager().handleUpdatesStatus(updates({{"Pelto", "7.0", "false"}}));
  deliver({"Update-Error", "SHELVAN", "2", "", "E3"});
  deliver({"Update-Start", "TIDEWELL", "3", "1"});
  host.clear();
  EXPECT_EQ(handle("OnHeaderAlertClick"), "true");
  const XmlReader modal(lastPayload("ShowAppUpdateModalDialog"));
  EXPECT_EQ(modal.text("/data/messageText"), "[$$$/TESSEL/Async/HeaderAlertPopupMessage E3 {0}]")
      << "only the first placeholder is filled";
  EXPECT_EQ(modal.text("/data/secondaryButton/action"), "OnHeaderAlertLearnMore");
  EXPECT_EQ(host.sent("ShowAppUpdateModalDialog")[0].targetID, "YarrowContainer_Native");

  host.clear();
  EXPECT_EQ(handle("OnTopStatusBarInstallClicked"), "true");
  std::vector<std::string> hidden;
  for (const Sent& sent : host.sent()) {
    if (sent.targetID == "YarrowContainer_Native") hidden.push_back(sent.message);
  }
  EXPECT_THAT(hidden, ElementsAre("HideTopStatusBar", "HideAppUpdateModalDialog", "HideHeaderAlert"));
  std::vector<std::string> installs;
  for (const Sent& sent : host.sent("tessel.apps.installApp")) {
    EXPECT_EQ(sent.targetID, "AppsPanel_BL");
    EXPECT_THAT(sent.xmlData, XmlAt("/request/sub-source", "topStatusBarClick"));
    installs.push_back(XmlReader(sent.xmlData).text("/request/sapcode"));
  }
  EXPECT_THAT(installs, ElementsAre("Pelto", "SHELVAN")) << "not the one under way";
  EXPECT_FALSE(manager().isComponentActive("TIDEWELL")) << "every operation goes";
  EXPECT_THAT(broadcasts(), IsEmpty()) << "no refresh follows";
}

TEST_F(LumoComponentManagerTest, TheNativeSetShowsTheHeaderBarWithTheProgressAndNothingWithoutOne) {
  manager().showProgressExperienceForBrom(0);
  std::vector<std::string> names;
  for (const Sent& sent : host.sent()) {
    if (sent.targetID == "YarrowContainer_Native") names.push_back(sent.message);
  }
  EXPECT_THAT(names, ElementsAre("HideAppUpdateModalDialog", "HideHeaderAlert", "HideTopStatusBar"))
      << "no operation, no progress";

  deliver({"Update-Progress", "ZMPL", "1", "64"});
  host.clear();
  manager().showProgressState(0);
  const auto bars = host.sent("UpdateHeaderTextEx");
  ASSERT_EQ(bars.size(), 1U);
  EXPECT_EQ(bars[0].targetID, "YarrowContainer_Native");
  EXPECT_THAT(bars[0].xmlData, XmlAt("/data/percentage", "[$$$/TESSEL/Async/HeaderBarProgress 64 {0}]"));
  manager().hideHeaderBar();
  EXPECT_THAT(lastPayload("UpdateHeaderTextEx"), SameXml("<data><text></text></data>"));
  manager().showTopStatusBar();
  EXPECT_THAT(lastPayload("ShowTopStatusBar"), XmlAt("/data/primaryButton/action", "OnTopStatusBarInstallClicked"));
}

TEST_F(LumoComponentManagerTest, AVersionReportAskedForUnderTheLockWaitsUntilTheLockIsFree) {
  // The reset holds the manager while the broker takes its Start broadcast; meanwhile a report's worker comes for
  // the component list. The reset's own report must not wait for that worker while it holds the manager.
  std::promise<void> inside;
  std::promise<void> go;
  std::shared_future<void> released = go.get_future().share();
  std::atomic<bool> first = true;
  respond(kDeploymentEvent, [&, released](const Sent&) {
    if (first.exchange(false)) {
      inside.set_value();
      released.wait();
    }
    return std::string();
  });
  auto reset = std::async(std::launch::async, [&] { manager().resetComponentManager(); });
  inside.get_future().wait();
  context->getAppVersionManager().sendApplicationInfo(true);
  ASSERT_TRUE(eventually([&] { return log.contains("Inside get products for versioning"); }));
  go.set_value();
  EXPECT_EQ(reset.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_TRUE(eventually([&] { return count("ApplicationVersion") == 2; }));
}

TEST_F(LumoComponentManagerTest, ABurstOfEventsFromManyThreadsThenFinalizeNeitherHangsNorCrashes) {
  std::vector<std::thread> senders;
  for (int thread = 0; thread < 4; ++thread) {
    senders.emplace_back([this, thread] {
      for (int round = 0; round < 15; ++round) {
        const std::string version = std::to_string(thread) + "." + std::to_string(round % 3);
        const char* code = thread % 2 ? "Pelto" : "TIDEWELL";
        deliver({"Update-Start", code, version, "30"});
        deliver({"Update", code, version});
        manager().handleUpdatesStatus(updates({{code, version, "false"}}));
        if (round % 5 == 0) handle("OnPri1RetryableErrorCancel");
      }
    });
  }
  for (auto& sender : senders) sender.join();
  EXPECT_EQ(finalize(), 0);
  EXPECT_FALSE(ApplicationContext::InstanceExists());
  // Finalize leaves the context closed until the next start; the next test in this process builds one again.
  ApplicationContext::Open();
}

}  // namespace
