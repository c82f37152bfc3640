#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/xml/XmlBuilder.h"
#include "platform/xml/XmlReader.h"
#include "standins/Crailbox.h"
#include "standins/files/FileServer.h"
#include "standins/services/ContextService.h"
#include "tests/e2e/SignedInHost.h"
#include "tests/e2e/StalledFinalize.h"
#include "tests/e2e/ThreadCount.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/Processes.h"

using standins::ContextService;
using standins::FileServer;
using standins::HostMessage;
using Steady = std::chrono::steady_clock;

namespace {

constexpr const char* kViewerCode = "QRVN";
/// What the link's workflow logs once the prompt is on screen and it waits for the user's answer.
constexpr const char* kWaitingOnTheUser = "executing state: 8";
constexpr std::size_t kDocumentSize = 4000000;
// The document takes some forty seconds at this rate: it is still coming when the host finalises.
constexpr std::size_t kDocumentBytesPerSecond = 100000;
/// The pieces in which a document link fetches its document.
constexpr std::size_t kDocumentSegmentSize = 512000;

/// A signed-in user with deep links on and documents allowed from the file server, finalising the library while a
/// document link is under way.
class FinalizeMidWorkTest : public SignedInHostTest {
protected:
  FinalizeMidWorkTest() : features(service.authority()) {
    features.useFrom(sandbox);
    const std::string url = documents.url();
    // In this order, so that the deep links' start also tells that the allowed documents are known.
    features.setFeatures(ContextService::featureResponse({
        {"com.norvu.yarrow.deeplink.document.urls", "ENABLED", url.substr(0, url.rfind('/') + 1)},
        {"com.norvu.tamsel.orrin.v1.CampaignMerrowData", "ENABLED", "https://campaigns.invalid/v1/fetchcontent"},
    }));
    documents.setThrottle(kDocumentBytesPerSecond);
    threadsBefore = threadCount();  // the stand-ins' own, all running by now
  }

  ~FinalizeMidWorkTest() override {
    if (desktopApp > 0) {
      ::kill(desktopApp, SIGKILL);
      ::waitpid(desktopApp, nullptr, 0);
    }
  }

  /// Lists the document's app, and optionally installs it, in the install manager's products.
  void registerViewer(bool installed) const { standins::installCrailbox(sandbox, installed ? kViewerCode : ""); }

  /// Starts the desktop app, which an install prompt needs on screen.
  void startDesktopApp() {
    const std::string app = sandbox.install(
        "hearth-desktop-app", "Applications/Utilities/Norvu Starloom/Orrin/Starloom.app/Contents/MacOS/Starloom");
    char* const arguments[] = {const_cast<char*>(app.c_str()), nullptr};
    ASSERT_EQ(::posix_spawn(&desktopApp, app.c_str(), nullptr, nullptr, arguments, environ), 0);
    ASSERT_TRUE(eventually([&] { return pidsUnder(sandbox.root(), "Starloom").size() == 1; }));
  }

  /// Signs in and waits until the user's features have started the deep links.
  void signInWithDeepLinks() {
    ASSERT_NO_FATAL_FAILURE(signIn());
    ASSERT_TRUE(eventually([&] { return host.logged("Starting manager workflow"); })) << "deep links never started";
  }

  std::string openDocument(const std::string& type, const std::string& path) {
    return host
        .send(HostMessage::toLibrary("HandleDeepLinking", XmlBuilder("d")
                                                              .add("workflow", "openDoc")
                                                              .add("docType", type)
                                                              .add("docPath", path)
                                                              .add("sapCode", kViewerCode)
                                                              .str()))
        .text;
  }

  /// Finalises now, and expects it back within `margin` with no thread of the library left, soon after; or, with
  /// `threadsWithin`, with none left by the end of the margin.
  void finalizePromptly(Steady::duration margin = 3s, bool threadsWithin = false) {
    const auto deadline = Steady::now() + margin;
    ASSERT_EQ(host.finalize(), 0);
    EXPECT_LT(Steady::now(), deadline);
    const auto gone = [&] { return threadCount() <= threadsBefore; };
    if (threadsWithin) {
      while (!gone() && Steady::now() < deadline) std::this_thread::sleep_for(2ms);
    }
    EXPECT_TRUE(threadsWithin ? gone() : eventually(gone))
        << threadCount() << " threads, " << threadsBefore << " before";
  }

  /// The size of the document that is still being downloaded (the file server's file is "file"); 0 while there is
  /// none.
  std::uintmax_t partialDocumentSize() const {
    std::error_code error;
    for (auto entry = std::filesystem::recursive_directory_iterator(sandbox.root(), error);
         !error && entry != std::filesystem::recursive_directory_iterator(); entry.increment(error)) {
      if (entry->path().filename() == "file.sorreldownload") return std::filesystem::file_size(entry->path(), error);
    }
    return 0;
  }

  ContextService features;
  FileServer documents{std::string(kDocumentSize, 'd')};
  pid_t desktopApp = 0;
  int threadsBefore = 0;
};

TEST_F(FinalizeMidWorkTest, WhileADocumentLinkWaitsOnItsInstallPrompt) {
  registerViewer(false);
  ASSERT_NO_FATAL_FAILURE(startDesktopApp());
  // The container shows the prompt; the user leaves it unanswered.
  host.respond("ShowInstallAppPrompt", [this](const HostMessage& prompt) {
    const std::string workflow = XmlReader(prompt.xmlData).text("/data/workflowIdentifier");
    host.send(HostMessage::toLibrary(
        "ShowInstallAppPromptAck",
        XmlBuilder("data").add("workflowIdentifier", workflow).add("response", "dialogShown").str()));
    return std::string();
  });
  ASSERT_NO_FATAL_FAILURE(signInWithDeepLinks());
  ASSERT_EQ(openDocument("cloud", "/d/a"), "true");
  ASSERT_TRUE(host.waitForMessage("ShowInstallAppPrompt", 20s)) << "the prompt never came";
  ASSERT_TRUE(eventually([&] { return host.logged(kWaitingOnTheUser); })) << "the link never waited on the user";
  finalizePromptly();
}

TEST_F(FinalizeMidWorkTest, WhileItsDocumentDownloads) {
  registerViewer(true);
  ASSERT_NO_FATAL_FAILURE(signInWithDeepLinks());
  ASSERT_EQ(openDocument("download", documents.url()), "true");
  ASSERT_TRUE(host.waitForMessage("UpdateOpenDocumentDeepLinkWorkflowStatus", 20s, 2))
      << "the download never got under way";
  finalizePromptly();
}

TEST_F(FinalizeMidWorkTest, WhileItsDocumentComesFromAServerThatWentSilentAfterItsHeaders) {
  // At the real speed, so that the download's waits are as long as a user's.
  sandbox.setSettingJson("clockSpeed", "1");
  // Twelve segments, and an answer for each that stops after its head and stays open for an hour.
  documents.replace(std::string(std::size_t{12} * kDocumentSegmentSize, 'd'), "\"v1\"");
  documents.setThrottle(0);
  documents.addFaults(std::vector<FileServer::Fault>(48, FileServer::Fault::Hang));
  registerViewer(true);
  ASSERT_NO_FATAL_FAILURE(signInWithDeepLinks());
  ASSERT_EQ(openDocument("download", documents.url()), "true");
  // The probe, then a range for each of the six downloader threads that start.
  ASSERT_TRUE(eventually([&] { return documents.rangesAsked().size() >= 7; })) << "the download never started";
  finalizePromptly(5s, true);
}

TEST_F(FinalizeMidWorkTest, WhileItsDocumentCannotBeWritten) {
  sandbox.setSettingJson("clockSpeed", "1");
  // A server without ranges gets the document as one stream, which grows the file as it goes.
  documents.setRangesSupported(false);
  documents.setThrottle(1000000);
  registerViewer(true);
  ASSERT_NO_FATAL_FAILURE(signInWithDeepLinks());
  ASSERT_EQ(openDocument("download", documents.url()), "true");
  ASSERT_TRUE(eventually([&] { return documents.requests().size() >= 3; })) << "the stream never started";
  // From now on the disk is full at 1 MiB.
  constexpr std::uintmax_t kFull = 1 << 20;
  FileSizeLimit disk(kFull);
  ASSERT_TRUE(eventually([&] { return partialDocumentSize() == kFull; })) << "the writes never failed";
  finalizePromptly(5s, true);
}

TEST_F(FinalizeMidWorkTest, WhileTheFeatureFlagFrameworkSynchronises) {
  // The flags come from the framework, which says they are on their way and then takes minutes over them.
  features.setFeatures(
      ContextService::featureResponse({{"com.norvu.tamsel.orrin.v1.useTarnbyViaDovan", "DISABLED", ""}}));
  const std::string framework = sandbox.install("Ledgerline", "Library/Frameworks/Ledgerline.framework/Ledgerline");
  sandbox.writeFile(framework.substr(0, framework.rfind('/')) + "/fixture.xml",
                    R"(<Ledgerline><init>1</init><callback delayMs="120000">0</callback></Ledgerline>)");
  ASSERT_NO_FATAL_FAILURE(signIn());
  ASSERT_TRUE(eventually([&] { return host.logged("TarnbyInit returned status 1"); })) << "no flags were asked for";
  EXPECT_LT(finalizeWhileStalled(host, "a feature-flag synchronisation"), kStalledFinalizeMargin);
  EXPECT_TRUE(eventually([&] { return threadCount() <= threadsBefore; }))
      << threadCount() << " threads, " << threadsBefore << " before";
}

}  // namespace
