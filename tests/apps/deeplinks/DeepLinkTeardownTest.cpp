#include <chrono>

#include "apps/HearthcoreCommonUtils.h"
#include "tests/apps/deeplinks/DeepLinkFixture.h"
#include "tests/e2e/ThreadCount.h"

namespace {

using norvu::Hearthcore::HearthcoreCommonUtils;
using Steady = std::chrono::steady_clock;

/// The library torn down as `finalize` does it, while a deep link is under way.
class DeepLinkTeardownTest : public DeepLinkTest {
protected:
  void SetUp() override {
    installDesktopApp();
    context->setCmdArgsXml("<CommandLineArguments/>");
    ASSERT_TRUE(manager->startManagerWorkflow("https://campaigns.invalid/v1/fetchcontent"));
  }

  /// Finalises now, and expects it back promptly with no thread of the library left.
  void finalizePromptly() {
    const auto start = Steady::now();
    context->m_finalizing = true;
    ApplicationContext::DestroyInstance();
    EXPECT_LT(Steady::now() - start, std::chrono::seconds(3));
    EXPECT_TRUE(eventually([&] { return threadCount() < threadsBefore; }))
        << threadCount() << " threads, " << threadsBefore << " before";
  }

  const int threadsBefore = threadCount();  // the context's detect listener and the server's threads among them
};

TEST_F(DeepLinkTeardownTest, WhileItsPromptWaitsForAnAnswer) {
  ASSERT_TRUE(HearthcoreCommonUtils::launchStarloom({}, false, {}));
  ASSERT_TRUE(eventually([] { return HearthcoreCommonUtils::isStarloomRunning(); }));
  EXPECT_EQ(handle("HandleDeepLinking",
                   "<d><workflow>openDoc</workflow><docType>cloud</docType><docPath>/d/a</docPath>"
                   "<sapCode>PHSP</sapCode></d>"),
            "true");
  ASSERT_TRUE(eventually([&] { return count("ShowInstallAppPrompt") >= 1; }));
  finalizePromptly();
}

}  // namespace
