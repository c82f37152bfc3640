#include <dirent.h>

#include <algorithm>
#include <thread>

#include "standins/host/Host.h"
#include "tests/support/RootTest.h"
#include "tests/support/XmlMatchers.h"

using standins::Host;
using standins::HostMessage;
using standins::HostReply;

namespace {

/// The threads of this process. A joined thread may still be listed for a moment: compare with `noneLeft`.
int threadCount() {
  int count = 0;
  if (DIR* tasks = ::opendir("/proc/self/task")) {
    while (const dirent* entry = ::readdir(tasks)) count += entry->d_name[0] != '.';
    ::closedir(tasks);
  }
  return count;
}

class LifecycleTest : public RootTest {
protected:
  /// Whether only the threads there were before the library ran are left.
  bool noneLeft() const {
    return eventually([&] { return threadCount() == threadsBefore; });
  }

  HostReply ask(const std::string& name, const std::string& xml = "") {
    return host.send(HostMessage::toLibrary(name, xml));
  }

  /// Starts the library and waits until start-up has reached the periodic refresh thread.
  void startUp() {
    ASSERT_EQ(ask("BeginWorkflow", Host::commandLine()).text, "");
    ASSERT_TRUE(host.waitForMessage("SendInitStats"));
  }

  /// Where the first message of this name stands among all the host was sent; -1 when it was not sent.
  long position(const std::string& name) const {
    const auto received = host.received();
    const auto found = std::find_if(received.begin(), received.end(),
                                    [&](const HostMessage& message) { return message.message == name; });
    return found == received.end() ? -1 : found - received.begin();
  }

  long count(const std::string& name) const {
    const auto received = host.received();
    return std::count_if(received.begin(), received.end(),
                         [&](const HostMessage& message) { return message.message == name; });
  }

  /// Makes every reply of these names come late, as a busy host's do.
  void slowReplies(std::initializer_list<const char*> names) {
    for (const char* name : names) {
      host.respond(name, [](const HostMessage&) {
        std::this_thread::sleep_for(50ms);
        return std::string();
      });
    }
  }

  Host host;
  const int threadsBefore = threadCount();  // the host's own threads included
};

TEST_F(LifecycleTest, ASignedOutStartSendsItsStepsInOrderOnce) {
  ASSERT_EQ(host.initialize(), 0);
  startUp();
  const std::vector<std::string> steps{"GetCurrentApplicationVersion",
                                       "ProcessCommandLine",
                                       "tessel.analytics.solk.addGlobalParams",
                                       "tessel.analytics.solk.sendEvent",
                                       "GetAppletRelationshipInfo",
                                       "EnableQuit",
                                       "SendInitStats"};
  for (std::size_t step = 1; step < steps.size(); ++step) {
    EXPECT_GE(position(steps[step - 1]), 0) << steps[step - 1];
    EXPECT_LT(position(steps[step - 1]), position(steps[step])) << steps[step - 1] << " before " << steps[step];
  }
  const auto commandLine = host.waitForMessage("ProcessCommandLine");
  ASSERT_TRUE(commandLine);
  EXPECT_EQ(commandLine->targetType, "Core");
  EXPECT_THAT(commandLine->xmlData, XmlAt("/CommandLineArguments/@relaunch", "false"));
  EXPECT_THAT(host.waitForMessage("SendInitStats")->xmlData, XmlAt("/source", "launch"));

  EXPECT_EQ(ask("BeginWorkflow", Host::commandLine()).text, "");
  EXPECT_EQ(count("tessel.analytics.solk.addGlobalParams"), 1);
  EXPECT_TRUE(host.logged("LoadTimeLogs: BeginWorkflow is already been done. Skipping the request"));
}

TEST_F(LifecycleTest, QuitEndsWithTheHostProcessAndLeavesNoThread) {
  ASSERT_EQ(host.initialize(), 0);
  startUp();
  EXPECT_EQ(ask("CanQuitNow").text, "false");
  EXPECT_EQ(ask("Quit").text, "true");
  const auto received = host.received();
  ASSERT_FALSE(received.empty());
  EXPECT_EQ(received.back().message, "Quit");
  EXPECT_EQ(received.back().targetType, "ProcessExe");
  EXPECT_EQ(received.back().xmlData, "</Quit>");
  EXPECT_EQ(ask("CanQuitNow").text, "true");
  EXPECT_EQ(ask("Quit").text, "false");  // the sequence runs once
  ASSERT_EQ(host.finalize(), 0);
  EXPECT_TRUE(noneLeft());
}

TEST_F(LifecycleTest, QuitIsRefusedOnlyWhileTheContainerSaysFalse) {
  for (const auto& [enabled, reply] : {std::pair{"false", "false"}, {"", "true"}}) {
    ASSERT_EQ(host.initialize(), 0);
    const std::string answer = enabled;
    host.respond("GetPropertyValue", [answer](const HostMessage&) { return answer; });
    EXPECT_EQ(ask("Quit").text, reply) << enabled;
    EXPECT_EQ(count("Quit") == 1, std::string(reply) == "true") << enabled;
    ASSERT_EQ(host.finalize(), 0);
  }
}

TEST_F(LifecycleTest, FinalizeOrQuitStraightAfterBeginWorkflowIsCleanAndTheLibraryStartsAgain) {
  slowReplies({"GetLocaleForApplet", "tessel.analytics.solk.addGlobalParams", "EnableQuit"});
  for (const bool quitFirst : {false, true}) {
    ASSERT_EQ(host.initialize(), 0);
    ASSERT_EQ(ask("BeginWorkflow", Host::commandLine()).text, "");
    if (quitFirst) {
      EXPECT_EQ(ask("Quit").text, "true");
    }
    ASSERT_EQ(host.finalize(), 0);
    EXPECT_TRUE(noneLeft()) << quitFirst;
  }
  ASSERT_EQ(host.initialize(), 0);
  startUp();
  ASSERT_EQ(host.finalize(), 0);
  EXPECT_TRUE(noneLeft());
}

TEST_F(LifecycleTest, AForcedQuitStopsStartUpAndTheUILaunchForGood) {
  ASSERT_EQ(host.initialize(), 0);
  EXPECT_EQ(ask("ForceQuit").text, "true");
  EXPECT_GE(position("QuitUI"), 0);
  EXPECT_EQ(host.received().back().message, "Quit");
  EXPECT_EQ(ask("ForceQuit").text, "false");

  const long quitUIs = count("QuitUI");
  EXPECT_EQ(ask("BeginWorkflow", Host::commandLine()).text, "");
  EXPECT_EQ(count("QuitUI"), quitUIs + 1);
  EXPECT_EQ(count("tessel.analytics.solk.addGlobalParams"), 0);
  EXPECT_EQ(ask("UILaunchWorkflow").text, "Quit");
  ASSERT_EQ(host.finalize(), 0);
  EXPECT_TRUE(noneLeft());
}

}  // namespace
