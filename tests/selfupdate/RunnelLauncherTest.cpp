#include <gtest/gtest.h>

#include "selfupdate/RunnelLauncher.h"

namespace {

using norvu::Hearthcore::RunnelLauncher::serviceStartedLauncher;

TEST(RunnelLauncherTest, OnlyASuccessWithoutAnErrorCodeMeansTheServiceStartedTheLauncher) {
  for (const auto& [answer, started] : {
           std::pair{"<output><retCode>Success</retCode><errCode>0</errCode></output>", true},
           {"<output><retCode>Success</retCode><errCode>13</errCode></output>", false},
           {"<output><retCode>Failure</retCode><errCode>0</errCode></output>", false},
           {"<output><retCode>success</retCode><errCode>0</errCode></output>", false},
           {"<output><retCode>Success</retCode></output>", false},
           {"not xml", false},
       }) {
    EXPECT_EQ(serviceStartedLauncher(answer), started) << answer;
  }
}

}  // namespace
