#include "tests/ui/PanelFixture.h"
#include "ui/UniversalSettingsMenuHandler.h"

namespace {

using testing::ElementsAre;

class QuitSequenceTest : public PanelTest {
protected:
  QuitSequenceTest() {
    loadPanels({topLevel("Apps", "1"), topLevel("Home", "2"), topLevel("Files", "3")});
    host.clear();
  }

  UniversalSettingsMenuHandler& menu() { return *context->getUniversalSettingsMenuHandler(); }

  /// The panels that were unloaded, in order.
  std::vector<std::string> unloaded() const {
    std::vector<std::string> ids;
    for (const auto& sent : host.sent("UnloadApplet")) ids.push_back(sent.targetID);
    return ids;
  }
};

TEST_F(QuitSequenceTest, ARefusingPanelStopsTheQuitAndAForcedQuitGoesPastIt) {
  answerFor("Home_BL", "canQuit", "<response><canQuit>0</canQuit></response>");
  EXPECT_FALSE(menu().blQuit(""));
  EXPECT_TRUE(host.sent("ShuttingDown").empty());
  EXPECT_TRUE(host.sent("Quit").empty());
  EXPECT_FALSE(context->m_quitting) << "a later request is considered again";

  host.clear();
  EXPECT_TRUE(menu().blQuit("<data><forceQuit>true</forceQuit></data>"));
  EXPECT_TRUE(host.sent("canQuit").empty()) << "a forced quit asks nobody";
  EXPECT_EQ(host.sent("ShuttingDown").size(), 4U) << "three panels, then the core";
  EXPECT_THAT(unloaded(), ElementsAre("Files_BL", "Home_BL", "Apps_BL")) << "last loaded, first unloaded";
  EXPECT_EQ(host.sent().back().message, "Quit");
  EXPECT_EQ(host.sent().back().xmlData, "</Quit>");
}

TEST_F(QuitSequenceTest, APanelThatAsksToQuitWhileItVotesIsRefusedInsteadOfWaitingForItself) {
  std::atomic<int> inner = -1;
  host.reply = [&](const FakeHost::Sent& sent) -> std::string {
    if (sent.message == "canQuit" && sent.targetID == "Home_BL" && inner < 0) {
      inner = menu().blQuit("") ? 1 : 0;
      return "<response><canQuit>1</canQuit></response>";
    }
    return "";
  };
  EXPECT_TRUE(menu().blQuit(""));
  EXPECT_EQ(inner, 0);
  EXPECT_EQ(host.sent("Quit").size(), 1U);
}

}  // namespace
