#include "download/engine/DownloadGlobalData.h"
#include "download/engine/RuskAnalyzer.h"
#include "tests/support/RootTest.h"

namespace {

/// Feeds the analyzer one sample a second at a given speed in KB/s.
class RuskAnalyzerTest : public RootTest {
protected:
  // Samples are told apart by the wall clock's seconds: start each test just after one begins.
  void SetUp() override {
    os::Clock::advance(std::chrono::milliseconds(1000 - os::Clock::unixMilliseconds() % 1000 + 50));
  }

  void sampleAt(std::uint64_t kilobytesPerSecond, int samples = 1) {
    for (int i = 0; i < samples; ++i) {
      download.addBytesRead(kilobytesPerSecond * 1000);
      os::Clock::advance(1s);
      analyzer.sampleRuskState();
    }
  }
  /// Fills the window at one speed and lets the analyzer decide once.
  adaptiveAction settleAt(std::uint64_t speed) {
    sampleAt(speed, 16);  // both windows full of the one speed
    bool decided = false;
    return analyzer.calculateNextAction(decided);
  }

  DownloadGlobalData download;
  RuskAnalyzer analyzer{&download};
};

TEST_F(RuskAnalyzerTest, TheFirstSampleAndOneInTheSameSecondCountAsStill) {
  download.addBytesRead(5000000);
  analyzer.sampleRuskState();
  EXPECT_EQ(analyzer.data().currentSpeed, 0u);
  download.addBytesRead(5000000);
  analyzer.sampleRuskState();  // same second
  EXPECT_EQ(analyzer.data().currentSpeed, 0u);
  os::Clock::advance(1s);
  analyzer.sampleRuskState();
  // The 5 MB since the reference over one second, averaged over three slots.
  EXPECT_EQ(analyzer.data().currentSpeed, 5000u / 3);
  EXPECT_TRUE(RuskAnalyzer(&download).isCurrentDownloadSpeedStable());  // nothing measured is stable
}

TEST_F(RuskAnalyzerTest, WalksItsStatesByTheDivergenceOfStableSpeeds) {
  analyzer.sampleRuskState();         // the reference sample
  EXPECT_EQ(settleAt(1000), EXCITE);  // from EXCITE, faster than before (0)
  EXPECT_EQ(analyzer.data().reason, "Positive Divergence");
  EXPECT_EQ(settleAt(1000), NOP);  // equal: steady
  EXPECT_EQ(analyzer.state(), NOP);
  EXPECT_EQ(settleAt(1100), NOP);   // within 10 %: still equal, stability count 1
  EXPECT_EQ(settleAt(1100), DAMP);  // count 2: the first probe goes downwards
  EXPECT_EQ(analyzer.state(), PROBE_DAMP);
  EXPECT_EQ(settleAt(1000), EXCITE);  // the probe lost speed (more than 5 %): undone
  EXPECT_EQ(analyzer.state(), NOP);
  EXPECT_EQ(settleAt(1000), NOP);
  EXPECT_EQ(settleAt(1000), EXCITE);  // the next probe goes upwards
  EXPECT_EQ(analyzer.state(), PROBE_EXCITE);
  EXPECT_EQ(settleAt(1040), DAMP);  // no gain beyond 5 %: undone
  EXPECT_EQ(analyzer.state(), NOP);
  EXPECT_EQ(settleAt(500), DAMP);  // slower: damping
  EXPECT_EQ(analyzer.data().reason, "negative Divergence");
  EXPECT_EQ(analyzer.data().cpuAction, "NOP");
}

TEST_F(RuskAnalyzerTest, DecidesNothingWhileTheSpeedWanders) {
  analyzer.sampleRuskState();
  for (const std::uint64_t speed : {100, 5000, 100, 5000}) sampleAt(speed);
  bool decided = true;
  EXPECT_EQ(analyzer.calculateNextAction(decided), NOP);
  EXPECT_FALSE(decided);
  EXPECT_FALSE(analyzer.data().stable);
}

TEST_F(RuskAnalyzerTest, CombinesVotesByTheirProduct) {
  EXPECT_EQ(RuskAnalyzer::calculateANDOperation(DAMP, EXCITE), DAMP);
  EXPECT_EQ(RuskAnalyzer::calculateANDOperation(NOP, NOP), NOP);
  EXPECT_EQ(RuskAnalyzer::calculateANDOperation(NOP, EXCITE), EXCITE);
  EXPECT_STREQ(getStringVal(static_cast<adaptiveAction>(9)), "NOP");
  EXPECT_STREQ(getStringVal(PROBE_DAMP), "PROBE_DAMP");
}

}  // namespace
