#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "tests/e2e/SiblingsHost.h"

using standins::Host;
using standins::HostMessage;

namespace {

constexpr const char* kCompanionQuit = "peltoprocess.TerminateServiceRequest";

class ForcedQuitTest : public SiblingsHostTest {
protected:
  std::string ask(const std::string& name, const std::string& xml = "") {
    return host.send(HostMessage::toLibrary(name, xml)).text;
  }

  /// The quit's steps that the host saw, in order, each as "target:name".
  std::vector<std::string> steps(std::size_t from) const {
    std::vector<std::string> found;
    const auto received = host.received();
    for (std::size_t i = from; i < received.size(); ++i) {
      const HostMessage& message = received[i];
      for (const char* name : {"canQuit", kCompanionQuit, "ShuttingDown", "UnloadApplet", "DeleteView", "Quit"}) {
        if (message.message == name) found.push_back(message.targetID + ":" + message.message);
      }
    }
    return found;
  }
};

TEST_F(ForcedQuitTest, APanelRefusesTheQuitAndAForcedOneKillsTheCompanionUnloadsLastFirstAndEndsWithQuit) {
  setMode(pelto, "ignore-quit");  // it neither answers nor obeys the terminate request
  host.addPanel({.name = "Apps", .order = 1});
  host.addPanel({.name = "Home", .order = 2, .answers = {{"canQuit", "<response><canQuit>0</canQuit></response>"}}});
  std::atomic<bool> companionRanAtShutdown = true;
  host.respond("ShuttingDown", [&](const HostMessage&) {
    if (!companionRanAtShutdown) return std::string();
    companionRanAtShutdown = !pids(kPelto).empty();
    return std::string();
  });
  ASSERT_EQ(host.initialize(), 0);
  ASSERT_EQ(ask("BeginWorkflow", Host::commandLine()), "");
  const std::int64_t companion = soleInstance(kPelto);
  ASSERT_NE(companion, 0) << "the library did not start the installed companion";
  ASSERT_TRUE(eventually([&] { return host.loadedPanels().size() == 2 && host.views().size() == 1; }));
  ASSERT_TRUE(host.waitForMessage("SendInitStats"));

  std::size_t from = host.received().size();
  EXPECT_EQ(ask("Quit"), "false");
  EXPECT_EQ(steps(from), (std::vector<std::string>{"Apps_BL:canQuit", "Home_BL:canQuit"}));
  EXPECT_EQ(host.loadedPanels().size(), 2U);
  EXPECT_EQ(pids(kPelto), std::vector<std::int64_t>{companion});

  from = host.received().size();
  EXPECT_EQ(ask("ForceQuit"), "true");
  EXPECT_EQ(steps(from), (std::vector<std::string>{"Pelto:" + std::string(kCompanionQuit), "Apps_BL:ShuttingDown",
                                                   "Home_BL:ShuttingDown", ":ShuttingDown", "Home_BL:UnloadApplet",
                                                   "Apps_BL:UnloadApplet", "OMBRA_UIX:DeleteView", ":Quit"}))
      << "the panels are not asked, and unload in the reverse of their order";
  EXPECT_FALSE(companionRanAtShutdown) << "the companion is killed before the panels hear of the shutdown";
  EXPECT_TRUE(pids(kPelto).empty());
  EXPECT_TRUE(host.loadedPanels().empty());
  EXPECT_TRUE(host.views().empty());
  const HostMessage quit = host.received().back();
  EXPECT_EQ(quit.targetType, "ProcessExe");
  EXPECT_EQ(quit.xmlData, "</Quit>");
  ASSERT_EQ(host.finalize(), 0);
}

}  // namespace
