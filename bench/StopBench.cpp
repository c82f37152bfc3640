// How long a stop takes while a download waits on a peer or on the disk.
//
//     bench-stop cancel | finalize-silent | finalize-unwritable | cancel-unanswered | close-unanswered
//
// cancel: the engine's cancelDownload with twelve downloader threads, each waiting on an answer that stopped after
// its head. finalize-silent: the host finalises the library while a document link downloads its document from such a
// server. finalize-unwritable: the same while the document arrives as one stream and the disk is full at 1 MiB.
// cancel-unanswered, close-unanswered: the engine's cancelDownload or closeDownloader while the size request waits on
// a server that took the connection and never answers.
// Everything runs on loopback under a root of its own, at the real clock speed. Prints one row: name, seconds, "-",
// peak memory in KiB, "-", the goal.

#include <sys/resource.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "download/engine/FileDownloadManager.h"
#include "platform/xml/XmlBuilder.h"
#include "standins/Crailbox.h"
#include "standins/Sandbox.h"
#include "standins/files/FileServer.h"
#include "standins/host/Host.h"
#include "standins/http/HttpServer.h"
#include "standins/identity/IdentityService.h"
#include "standins/services/ContextService.h"

namespace {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;
using standins::FileServer;
using standins::HostMessage;

constexpr const char* kViewerCode = "QRVN";
/// The pieces in which a document link fetches its document.
constexpr std::size_t kDocumentSegmentSize = 512000;
constexpr rlim_t kFullDisk = 1 << 20;

bool waitUntil(const std::function<bool()>& done, Seconds limit = Seconds(60)) {
  const auto until = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

long peakKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

int row(const std::string& name, Seconds taken, const std::string& goal) {
  std::printf("%s\t%.3f\t-\t%ld\t-\t%s\n", name.c_str(), taken.count(), peakKiB(), goal.c_str());
  return 0;
}

int fail(const char* what) {
  std::fprintf(stderr, "bench-stop: %s\n", what);
  return 1;
}

/// Stops the files of this process from growing past `limit`, as a full disk does.
void fillTheDisk(rlim_t limit) {
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit small{};
  ::getrlimit(RLIMIT_FSIZE, &small);
  small.rlim_cur = limit;
  ::setrlimit(RLIMIT_FSIZE, &small);
}

int cancelAgainstASilentServer(const standins::Sandbox& sandbox) {
  FileServer server(std::string(std::size_t{24} << 20, 'c'));
  server.addFaults(std::vector<FileServer::Fault>(48, FileServer::Fault::Hang));
  RuskInputStruct request;
  request.serverFullPath = server.url();
  request.targetFolderPath = sandbox.path("downloads");
  request.targetFileName = "file.bin";
  request.adaptiveThreadCount = false;
  request.prefs.maxThreads = 12;
  FileDownloadManager manager;
  if (manager.initFileDownloader(request) != 0 || manager.startDownload() != 0) return fail("the download never began");
  // The probe, then one range for each worker.
  if (!waitUntil([&] { return server.rangesAsked().size() >= 13; })) return fail("the workers never asked");
  const auto start = Clock::now();
  manager.cancelDownload();
  return row("cancelDownload against a stalled server, 12 workers", Clock::now() - start, "ours<0.5");
}

/// The engine's cancel or close while it waits for the size request to a server that took the connection and
/// answers nothing.
int stopDuringAnUnansweredSizeRequest(const standins::Sandbox& sandbox, bool close) {
  standins::HttpServer server;
  server.route("GET", "/file", [](const standins::HttpServerRequest&) {
    standins::HttpReply silent;
    silent.fault = standins::HttpReply::Fault::Silent;
    return silent;
  });
  RuskInputStruct request;
  request.serverFullPath = server.url() + "/file";
  request.targetFolderPath = sandbox.path("downloads");
  request.targetFileName = "file.bin";
  FileDownloadManager manager;
  if (manager.initFileDownloader(request) != 0) return fail("the download was refused");
  std::thread starting([&] { manager.startDownload(); });
  const bool asked = waitUntil([&] { return server.requestCount() >= 1; });
  const auto start = Clock::now();
  const int answer = close ? manager.closeDownloader() : manager.cancelDownload();
  const Seconds taken = Clock::now() - start;
  starting.join();
  if (!asked) return fail("the size request never came");
  if (answer != 0) return fail("the stop was refused");
  return row(
      close ? "closeDownloader during an unanswered size request" : "cancelDownload during an unanswered size request",
      taken, "ours<1");
}

/// The size of the document that is still being downloaded (the file server's file is "file"); 0 while none is.
std::uintmax_t partialDocumentSize(const standins::Sandbox& sandbox) {
  std::error_code error;
  for (auto entry = std::filesystem::recursive_directory_iterator(sandbox.root(), error);
       !error && entry != std::filesystem::recursive_directory_iterator(); entry.increment(error)) {
    if (entry->path().filename() == "file.sorreldownload") return std::filesystem::file_size(entry->path(), error);
  }
  return 0;
}

int finalizeDuringADocumentLink(standins::Sandbox& sandbox, bool unwritable) {
  sandbox.setSettingJson("clockSpeed", "1");
  standins::IdentityService identity(sandbox.root());
  identity.useFrom(sandbox);
  standins::ContextService features(identity.authority());
  features.useFrom(sandbox);
  FileServer documents(std::string(std::size_t{12} * kDocumentSegmentSize, 'd'));
  if (unwritable) {
    // A server without ranges gets the document as one stream, which grows the file as it goes.
    documents.setRangesSupported(false);
    documents.setThrottle(1000000);
  } else {
    documents.addFaults(std::vector<FileServer::Fault>(48, FileServer::Fault::Hang));
  }
  const std::string url = documents.url();
  features.setFeatures(standins::ContextService::featureResponse({
      {"com.norvu.yarrow.deeplink.document.urls", "ENABLED", url.substr(0, url.rfind('/') + 1)},
      {"com.norvu.tamsel.orrin.v1.CampaignMerrowData", "ENABLED", "https://campaigns.invalid/v1/fetchcontent"},
  }));
  standins::installCrailbox(sandbox, kViewerCode);

  standins::Host host;
  if (host.initialize() != 0) return fail("initialize failed");
  host.identity().storeSignedInUser({});
  host.send(HostMessage::toLibrary("BeginWorkflow", "<container/>"));
  for (std::size_t n = 1;; ++n) {
    const auto complete = host.waitForMessage("SignInComplete", std::chrono::seconds(60), n);
    if (!complete) return fail("the sign-in never completed");
    if (complete->targetType == "Core") break;
  }
  if (!waitUntil([&] { return host.logged("Starting manager workflow"); })) return fail("deep links never started");
  host.send(HostMessage::toLibrary("HandleDeepLinking", XmlBuilder("d")
                                                            .add("workflow", "openDoc")
                                                            .add("docType", "download")
                                                            .add("docPath", url)
                                                            .add("sapCode", kViewerCode)
                                                            .str()));
  if (unwritable) {
    if (!waitUntil([&] { return documents.requests().size() >= 3; })) return fail("the stream never began");
    fillTheDisk(kFullDisk);
    if (!waitUntil([&] { return partialDocumentSize(sandbox) == kFullDisk; })) return fail("the writes never failed");
  } else if (!waitUntil([&] { return documents.rangesAsked().size() >= 7; })) {
    return fail("the download never began");
  }
  const auto start = Clock::now();
  host.finalize();
  const Seconds taken = Clock::now() - start;
  return row(unwritable ? "finalize during a download, writes failing" : "finalize during a stalled download", taken,
             "ours<1");
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view state = argc == 2 ? argv[1] : "";
  standins::Sandbox sandbox;
  if (state == "cancel") return cancelAgainstASilentServer(sandbox);
  if (state == "cancel-unanswered" || state == "close-unanswered") {
    return stopDuringAnUnansweredSizeRequest(sandbox, state == "close-unanswered");
  }
  if (state == "finalize-silent") return finalizeDuringADocumentLink(sandbox, false);
  if (state == "finalize-unwritable") return finalizeDuringADocumentLink(sandbox, true);
  std::fprintf(stderr,
               "usage: bench-stop cancel | finalize-silent | finalize-unwritable | cancel-unanswered | "
               "close-unanswered\n");
  return 2;
}
