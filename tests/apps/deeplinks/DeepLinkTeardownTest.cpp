#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "apps/HearthcoreCommonUtils.h"
#include "standins/files/FileServer.h"
#include "tests/apps/deeplinks/DeepLinkFixture.h"
#include "tests/e2e/ThreadCount.h"

namespace {

using norvu::Hearthcore::HearthcoreCommonUtils;
using Steady = std::chrono::steady_clock;

constexpr const char* kViewerProduct =
    "<Crail><ProductsInfo><ProductInfo><SAPCode>QRVN</SAPCode><ScrivoVersion>2.0</ScrivoVersion><Platform>osx10"
    "</Platform><Executable>viewer</Executable></ProductInfo></ProductsInfo></Crail>";

/// Asks the server for its file's headers and waits for the answer: its worker threads are all there by then.
void headersOf(const standins::FileServer& server) {
  const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(server.port()));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    const std::string request = "HEAD /file HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    ::send(socket, request.data(), request.size(), 0);
    char answer[512];
    while (::recv(socket, answer, sizeof answer, 0) > 0) {
    }
  }
  ::close(socket);
}

/// The library torn down as `finalize` does it, while a deep link is under way.
class DeepLinkTeardownTest : public DeepLinkTest {
protected:
  void SetUp() override {
    headersOf(slow);
    threadsBefore = threadCount();  // the context's detect listener and the server's workers among them
    installDesktopApp();
    context->setCmdArgsXml("<CommandLineArguments/>");
    ASSERT_TRUE(manager->startManagerWorkflow("https://campaigns.invalid/v1/fetchcontent"));
  }

  /// Asks for the document that the slow server holds, to be downloaded and opened in the viewer.
  std::string openSlowDocument() {
    return handle("HandleDeepLinking", XmlBuilder("d")
                                           .add("workflow", "openDoc")
                                           .add("docType", "download")
                                           .add("docPath", slow.url())
                                           .add("sapCode", "QRVN")
                                           .str());
  }

  /// Finalises now, and expects it back promptly, and no thread of the library left and nothing more written once
  /// `afterwards` has run.
  void finalizePromptly(const std::function<void()>& afterwards = [] {}) {
    const auto start = Steady::now();
    context->m_finalizing = true;
    ApplicationContext::DestroyInstance();
    EXPECT_LT(Steady::now() - start, std::chrono::seconds(3));
    const std::size_t lines = log.lines().size();
    afterwards();
    // The test ends only once a workflow that teardown left inside the install manager has ended too.
    EXPECT_TRUE(eventually([] { return DeepLinkManager::workflowsLeftRunning() == 0; }));
    EXPECT_EQ(log.lines().size(), lines) << "a workflow wrote to the log after teardown";
    EXPECT_TRUE(eventually([&] { return threadCount() < threadsBefore; }))
        << threadCount() << " threads, " << threadsBefore << " before";
  }

  /// Finalises promptly, and calls `release` once that is done, or after 10 s if teardown waits for it instead.
  void finalizeThenRelease(const std::function<void()>& release) {
    std::promise<void> finalized;
    std::thread releaser([&release, done = finalized.get_future()] {
      done.wait_for(std::chrono::seconds(10));
      release();
    });
    finalizePromptly([&] { finalized.set_value(); });
    releaser.join();
  }

  /// Makes the install manager's library hold each call for the installed products until the returned file goes.
  std::string holdTheInstallManager() {
    std::string hold = sandbox.writeFile(InstallManagers::crailFolder() + "/hold", "");
    managers.installCrail(std::string(kViewerProduct)
                              .insert(std::strlen(kViewerProduct) - std::strlen("</Crail>"),
                                      "<Hold entry=\"crailGetInstalledProductsList\"/>"));
    return hold;
  }

  static bool theInstallManagerIsAsked() {
    return !InstallManagers::calls(InstallManagers::crailFolder(), "crailGetInstalledProductsList").empty();
  }

  /// Starts a document link whose workflow the install manager's library holds until the returned file goes.
  std::string startAHeldDocumentLink() {
    std::string hold = holdTheInstallManager();
    EXPECT_EQ(handle("HandleDeepLinking",
                     "<d><workflow>openDoc</workflow><docType>cloud</docType><docPath>/d/a</docPath>"
                     "<sapCode>QRVN</sapCode></d>"),
              "true");
    EXPECT_TRUE(eventually(theInstallManagerIsAsked)) << "the workflow never reached the install manager";
    return hold;
  }

  standins::FileServer slow{std::string(4000000, 'x')};
  int threadsBefore = 0;
};

TEST_F(DeepLinkTeardownTest, AManagerStoppedForGoodStartsNoThreadAgain) {
  manager->stopThreads();
  EXPECT_FALSE(manager->startManagerWorkflow("https://campaigns.invalid/v1/fetchcontent"));
  EXPECT_FALSE(manager->isRunning());
  EXPECT_TRUE(eventually([&] { return threadCount() <= threadsBefore; }))
      << threadCount() << " threads, " << threadsBefore << " before";
}

TEST_F(DeepLinkTeardownTest, WhileItsPromptWaitsForAnAnswer) {
  ASSERT_TRUE(HearthcoreCommonUtils::launchStarloom({}, false, {}));
  ASSERT_TRUE(eventually([] { return HearthcoreCommonUtils::isStarloomRunning(); }));
  EXPECT_EQ(handle("HandleDeepLinking",
                   "<d><workflow>openDoc</workflow><docType>cloud</docType><docPath>/d/a</docPath>"
                   "<sapCode>QRVN</sapCode></d>"),
            "true");
  ASSERT_TRUE(eventually([&] { return count("ShowInstallAppPrompt") >= 1; }));
  finalizePromptly();
}

TEST_F(DeepLinkTeardownTest, WhileItsDocumentDownloads) {
  slow.setThrottle(100000);
  managers.installCrail(kViewerProduct);
  context->m_allowedDocumentDomains.set(slow.url());
  EXPECT_EQ(openSlowDocument(), "true");
  ASSERT_TRUE(eventually([&] { return count("UpdateOpenDocumentDeepLinkWorkflowStatus") >= 2; }))
      << "the download never got under way";
  finalizePromptly();
}

TEST_F(DeepLinkTeardownTest, WhileTheHostHoldsItsSend) {
  std::promise<void> release;
  respond("ExecuteProductCampaign", [released = release.get_future().share()](const Sent&) {
    released.wait();
    return std::string();
  });
  EXPECT_EQ(handle("HandleDeepLinking", "<d><workflow>launch</workflow><sapCode>QRVN</sapCode></d>"), "true");
  ASSERT_TRUE(eventually([&] { return count("ExecuteProductCampaign") == 1; }));
  finalizePromptly([&] { release.set_value(); });
}

TEST_F(DeepLinkTeardownTest, WhileTheInstallManagerHoldsItsWorkflow) {
  const std::string hold = startAHeldDocumentLink();
  finalizePromptly([&] {
    // The library answers after all: the workflow it held does nothing more.
    std::filesystem::remove(hold);
  });
  EXPECT_THAT(InstallManagers::calls(InstallManagers::crailFolder(), "crailLaunchProduct"), testing::IsEmpty());
}

TEST_F(DeepLinkTeardownTest, WhileTheInstallManagerHoldsAWorkflowThatAnEarlierStopLeftBusy) {
  const std::string hold = startAHeldDocumentLink();
  // The feature goes off first: the stop gives the held workflow its time and keeps it for teardown.
  ASSERT_TRUE(manager->stopManagerWorkflow());
  EXPECT_FALSE(manager->isRunning());
  finalizeThenRelease([&] { std::filesystem::remove(hold); });
  EXPECT_THAT(InstallManagers::calls(InstallManagers::crailFolder(), "crailLaunchProduct"), testing::IsEmpty());
}

TEST_F(DeepLinkTeardownTest, WhileTheInstallManagerHoldsSeveralWorkflows) {
  const std::string hold = holdTheInstallManager();
  context->m_allowedDocumentDomains.set(slow.url());
  // One of them asks for an app that the library will say is missing.
  for (const auto& [docPath, sapCode] : {std::pair{"/d/a", "QRVN"}, {"/d/b", "QRVN"}, {"/d/c", "ZZZZ"}}) {
    EXPECT_EQ(
        handle("HandleDeepLinking", std::string("<d><workflow>openDoc</workflow><docType>cloud</docType><docPath>") +
                                        docPath + "</docPath><sapCode>" + sapCode + "</sapCode></d>"),
        "true");
  }
  EXPECT_EQ(handle("HandleDeepLinking", "<d><workflow>openDoc</workflow><docType>download</docType><docPath>" +
                                            slow.url() + "</docPath><sapCode>QRVN</sapCode></d>"),
            "true");
  ASSERT_TRUE(eventually(theInstallManagerIsAsked));
  finalizePromptly([&] { std::filesystem::remove(hold); });
  EXPECT_THAT(InstallManagers::calls(InstallManagers::crailFolder(), "crailLaunchProduct"), testing::IsEmpty());
  EXPECT_THAT(slow.rangesAsked(), testing::IsEmpty());
}

TEST_F(DeepLinkTeardownTest, WhileTheHostHoldsAProgressReportOfItsDownload) {
  slow.setThrottle(100000);
  managers.installCrail(kViewerProduct);
  context->m_allowedDocumentDomains.set(slow.url());
  std::promise<void> release;
  const auto reports = std::make_shared<std::atomic<int>>(0);
  // The first report comes before the download; the second from within it.
  respond("UpdateOpenDocumentDeepLinkWorkflowStatus", [reports, released = release.get_future().share()](const Sent&) {
    if (++*reports == 2) released.wait();
    return std::string();
  });
  EXPECT_EQ(openSlowDocument(), "true");
  ASSERT_TRUE(eventually([&] { return *reports == 2; })) << "the download never reported progress";
  finalizePromptly([&] { release.set_value(); });
}

TEST_F(DeepLinkTeardownTest, WhileTheHostHoldsItsSendAfterCallingBackIntoTheLibrary) {
  std::promise<void> release;
  respond("ExecuteProductCampaign", [this, released = release.get_future().share()](const Sent&) {
    // The host hands the library a message on the same thread, and the library sends the host one of its own.
    handle("HandleDeepLinking", "<d><workflow>launch</workflow><sapCode>QRVN</sapCode></d>");
    released.wait();
    return std::string();
  });
  EXPECT_EQ(handle("HandleDeepLinking", "<d><workflow>launch</workflow><sapCode>QRVN</sapCode></d>"), "true");
  ASSERT_TRUE(eventually([&] { return count("ExecuteProductCampaign") == 1; }));
  ASSERT_TRUE(eventSent("error:alreadyRunning")) << "the host's message never came back";
  finalizeThenRelease([&] { release.set_value(); });
}

}  // namespace
