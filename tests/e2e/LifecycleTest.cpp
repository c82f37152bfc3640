#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

#include "platform/xml/XmlBuilder.h"
#include "standins/host/Host.h"
#include "tests/e2e/ThreadCount.h"
#include "tests/support/HostileFiles.h"
#include "tests/support/RootTest.h"
#include "tests/support/XmlMatchers.h"

using standins::Host;
using standins::HostMessage;
using standins::HostReply;

namespace {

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

  /// The messages the host process was sent.
  std::vector<HostMessage> toHostProcess() const {
    std::vector<HostMessage> found;
    for (const HostMessage& message : host.received()) {
      if (message.targetType == "ProcessExe") found.push_back(message);
    }
    return found;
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
  const std::vector<std::string> steps{
      "GetCurrentApplicationVersion", "ProcessCommandLine", "tessel.analytics.solk.addGlobalParams",
      "GetAppletRelationshipInfo",    "EnableQuit",         "SendInitStats"};
  for (std::size_t step = 1; step < steps.size(); ++step) {
    EXPECT_GE(position(steps[step - 1]), 0) << steps[step - 1];
    EXPECT_LT(position(steps[step - 1]), position(steps[step])) << steps[step - 1] << " before " << steps[step];
  }
  // The headless-launch event goes between the analytics parameters and the panels (others send events too).
  const auto received = host.received();
  const long headless = std::find_if(received.begin(), received.end(),
                                     [](const HostMessage& message) {
                                       return message.xmlData.find("TESSEL_HEADLESS_BROM_LAUNCH") != std::string::npos;
                                     }) -
                        received.begin();
  EXPECT_GT(headless, position("tessel.analytics.solk.addGlobalParams"));
  EXPECT_LT(headless, position("GetAppletRelationshipInfo"));

  const auto commandLine = host.waitForMessage("ProcessCommandLine");
  ASSERT_TRUE(commandLine);
  EXPECT_EQ(commandLine->targetType, "Core");
  EXPECT_THAT(commandLine->xmlData, XmlAt("/CommandLineArguments/@relaunch", "false"));
  EXPECT_THAT(host.waitForMessage("SendInitStats")->xmlData, XmlAt("/source", "launch"));

  EXPECT_EQ(ask("BeginWorkflow", Host::commandLine()).text, "");
  EXPECT_EQ(count("tessel.analytics.solk.addGlobalParams"), 1);
  EXPECT_TRUE(host.logged("LoadTimeLogs: BeginWorkflow is already been done. Skipping the request"));
}

TEST_F(LifecycleTest, ACommandLineInputFileThatIsNoPlainFileOrTooLongDoesNotLoad) {
  ASSERT_EQ(host.initialize(), 0);
  const std::string fifo = sandbox.path("input.fifo");
  hostile::makeFifo(fifo);
  const std::string large = sandbox.writeFile(
      "large.xml", "<product_info><campaignKey>" + std::string(2 << 20, 'k') + "</campaignKey></product_info>");
  for (const std::string& input : {fifo, std::string("/dev/zero"), large}) {
    std::string reply;
    const std::string commandLine = XmlBuilder("CommandLineArguments").add("inputXmlPath", input).str();
    EXPECT_TRUE(hostile::endsDespiteFifo([&] { reply = ask("ProcessCommandLine", commandLine).text; }, fifo)) << input;
    EXPECT_EQ(reply, "true") << input;
  }
  EXPECT_TRUE(host.logged("Invalid inputXMLPath argument"));
  std::future<int> finalized = std::async(std::launch::async, [&] { return host.finalize(); });
  ASSERT_EQ(finalized.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(finalized.get(), 0);
}

TEST_F(LifecycleTest, QuitEndsWithTheHostProcessAndLeavesNoThread) {
  ASSERT_EQ(host.initialize(), 0);
  startUp();
  EXPECT_EQ(ask("CanQuitNow").text, "false");
  EXPECT_EQ(ask("Quit").text, "true");
  ASSERT_EQ(toHostProcess().size(), 1u);
  EXPECT_EQ(toHostProcess()[0].message, "Quit");
  EXPECT_EQ(toHostProcess()[0].xmlData, "</Quit>");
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
  ASSERT_EQ(toHostProcess().size(), 1u);
  EXPECT_EQ(toHostProcess()[0].message, "Quit");
  EXPECT_EQ(ask("ForceQuit").text, "false");

  const long quitUIs = count("QuitUI");
  EXPECT_EQ(ask("BeginWorkflow", Host::commandLine()).text, "");
  EXPECT_EQ(count("QuitUI"), quitUIs + 1);
  EXPECT_EQ(count("tessel.analytics.solk.addGlobalParams"), 0);
  EXPECT_EQ(ask("UILaunchWorkflow").text, "Quit");
  ASSERT_EQ(host.finalize(), 0);
  EXPECT_TRUE(noneLeft());
}

TEST_F(LifecycleTest, AQuitWhileTheWebViewIsStillLoadingDoesNotWaitForThePage) {
  sandbox.setSettingJson("clockSpeed", "0.25");  // the library's wait for the page lasts two minutes
  host.respond("CreateView", [](const HostMessage&) { return std::string("true"); });  // and the page stays silent
  ASSERT_EQ(host.initialize(), 0);
  ASSERT_EQ(ask("BeginWorkflow", Host::commandLine()).text, "");
  ASSERT_TRUE(eventually([&] { return host.logged("waiting on PANELS_LOAD_COMPLETE"); }));

  auto quit = std::async(std::launch::async, [&] { return ask("ForceQuit").text; });
  ASSERT_EQ(quit.wait_for(5s), std::future_status::ready) << "the quit waited for the page";
  EXPECT_EQ(quit.get(), "true");
  EXPECT_EQ(count("DeleteView"), 1);
  EXPECT_EQ(toHostProcess().size(), 1u);
  ASSERT_EQ(host.finalize(), 0);
  EXPECT_TRUE(noneLeft());
}

TEST_F(LifecycleTest, WithTwoPanelsARefusedQuitChangesNothingAndTheRetryUnloadsThemLastFirst) {
  host.respond("GetAppletRelationshipInfo", [](const HostMessage&) {
    std::string info = "<applet_relationship_info>";
    for (const auto& [name, order] : {std::pair{"Home", "2"}, {"Apps", "1"}}) {
      info += std::string("<applet_relationship_element><relationship>PanelOf</relationship><name>") + name +
              "</name><type>BL</type><version>1.0</version><relative_name>ZetContainer</relative_name>"
              "<relative_type>BL</relative_type><relative_version>1.0</relative_version><relative_order>" +
              order + "</relative_order></applet_relationship_element>";
    }
    return info + "</applet_relationship_info>";
  });
  host.respond("LoadApplet", [](const HostMessage& message) {
    return "<result><instanceID>" + message.targetID + "-1</instanceID></result>";
  });
  std::atomic<int> homeVotes = 0;
  host.respond("canQuit", [&homeVotes](const HostMessage& message) {
    const bool refuses = message.targetID == "Home_BL" && homeVotes++ == 0;
    return std::string("<response><canQuit>") + (refuses ? "0" : "1") + "</canQuit></response>";
  });
  ASSERT_EQ(host.initialize(), 0);
  startUp();

  // The start-up's steps in order: the panels loaded in their tab order, then handed the command line. (The web
  // view asks for the app version too, at a moment of its own.)
  const auto trail = [&] {
    std::vector<std::string> lines;
    for (const HostMessage& message : host.received()) {
      for (const char* name : {"tessel.analytics.solk.addGlobalParams", "GetAppletRelationshipInfo", "LoadApplet",
                               "ProcessCommandLine", "EnableQuit", "canQuit", "ShuttingDown", "UnloadApplet", "Quit"}) {
        if (message.message == name) lines.push_back(message.targetID + ":" + message.message);
      }
    }
    return lines;
  };
  EXPECT_LT(position("GetCurrentApplicationVersion"), position("ProcessCommandLine"));
  EXPECT_THAT(trail(),
              testing::ElementsAre(":ProcessCommandLine", "Analytics_CoreExt:tessel.analytics.solk.addGlobalParams",
                                   "Core:GetAppletRelationshipInfo", "Apps_BL:LoadApplet", "Home_BL:LoadApplet",
                                   "Apps_BL:ProcessCommandLine", "Home_BL:ProcessCommandLine",
                                   "YarrowContainer_JS:EnableQuit"));

  const std::size_t before = host.received().size();
  EXPECT_EQ(ask("Quit").text, "false");
  EXPECT_EQ(ask("CanQuitNow").text, "false");
  EXPECT_EQ(count("UnloadApplet"), 0);
  EXPECT_EQ(ask("Quit").text, "true");
  std::vector<std::string> quit = trail();
  quit.erase(quit.begin(), quit.begin() + 8);
  EXPECT_THAT(quit, testing::ElementsAre("Apps_BL:canQuit", "Home_BL:canQuit", "Apps_BL:canQuit", "Home_BL:canQuit",
                                         "Apps_BL:ShuttingDown", "Home_BL:ShuttingDown", ":ShuttingDown",
                                         "Home_BL:UnloadApplet", "Apps_BL:UnloadApplet", ":Quit"));
  EXPECT_GT(host.received().size(), before);
  EXPECT_EQ(toHostProcess().size(), 1u);
  ASSERT_EQ(host.finalize(), 0);
  EXPECT_TRUE(noneLeft());
}

}  // namespace
