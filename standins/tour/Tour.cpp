// A user's day with the library, step by step, through the stand-in host. Each step prints one line, a long one with
// its progress; the tour ends with a non-zero status at the first step that fails, and leaves no process and no file
// behind.
//
// HEARTH_TOUR_BREAK=NAME makes one stand-in fail, to show that the tour notices:
//   document    the link names a document that the file server does not have
//   file-sync   the file-sync process starts but never answers

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "include/vesk.h"
#include "os/FileContents.h"
#include "platform/files/FileUtils.h"
#include "platform/process/ProcessUtils.h"
#include "platform/xml/XmlBuilder.h"
#include "platform/xml/XmlReader.h"
#include "standins/tour/TourDay.h"
#include "standins/tour/TourSelfUpdate.h"

namespace tour {
namespace {

using namespace std::chrono_literals;
using standins::Host;
using standins::HostMessage;
using Steady = std::chrono::steady_clock;

constexpr const char* kBreakVariable = "HEARTH_TOUR_BREAK";
const std::map<std::string, std::string> kBreakable = {
    {"document", "the link names a document that the file server does not have"},
    {"file-sync", "the file-sync process starts but never answers"},
};

/// The product that opens the day's document, and the document itself.
constexpr const char* kViewerCode = "QRVN";
constexpr std::size_t kDocumentSize = 4000000;
constexpr std::size_t kDocumentBytesPerSecond = 800000;

/// Whether `done` holds within `within`, asked every few milliseconds.
bool within(std::chrono::milliseconds limit, const std::function<bool()>& done) {
  const auto until = Steady::now() + limit;
  while (!done()) {
    if (Steady::now() >= until) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

/// A function of the loaded library, by the name and type it is declared with.
template <typename Function>
Function* libraryFunction(const Host& host, const char* name) {
  return reinterpret_cast<Function*>(host.symbol(name));
}

std::string storeAndReadBack(const Host& host) {
  const auto create = libraryFunction<decltype(vesk_createLibRef)>(host, "vesk_createLibRef");
  const auto set = libraryFunction<decltype(vesk_setValueForKey)>(host, "vesk_setValueForKey");
  const auto get = libraryFunction<decltype(vesk_getValueForKey)>(host, "vesk_getValueForKey");
  const auto release = libraryFunction<decltype(vesk_freeLibRef)>(host, "vesk_freeLibRef");
  if (!create || !set || !get || !release) return "the store's functions are not exported";

  void* store = create(nullptr);
  if (!store) return "no store could be opened";
  std::string failure;
  const std::string stored = "a value of the tour";
  if (const int result = set(store, "tour", "day", "greeting", stored.c_str()); result != 0) {
    failure = "storing gave " + std::to_string(result);
  } else {
    char buffer[128] = {};
    char* value = buffer;
    int size = sizeof buffer;
    const int read = get(store, "tour", "day", "greeting", &value, &size, true);
    if (read != 0)
      failure = "reading back gave " + std::to_string(read);
    else if (value != stored)
      failure = "it read back \"" + std::string(value) + "\"";
  }
  release(&store);
  return failure;
}

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

/// The user context of the day: files on, one registered feature domain, deep links on, documents allowed from the
/// day's file server, and the file-sync process pinged at every tick of the library's timers.
std::string dayFeatures(const std::string& documentServer) {
  using Entry = standins::ContextService::Entry;
  std::string response = standins::ContextService::featureResponse({
      Entry{"com.norvu.tamsel.orrin.v1.files", "ENABLED", ""},
      Entry{"com.norvu.tamsel.orrin.v1.CampaignMerrowData", "ENABLED", "https://campaigns.invalid/v1/fetchcontent"},
      Entry{"com.norvu.yarrow.deeplink.document.urls", "ENABLED", documentServer},
      Entry{"com.norvu.tamsel.orrin.v1.syncProcessHeartBeat", "ENABLED",
            "<prefs><pingInterval>5000</pingInterval><pingMissThresholdCount>1</pingMissThresholdCount>"
            "<maxExponentialBackoff>128</maxExponentialBackoff></prefs>"},
  });
  response.insert(response.rfind("</feature-response>"),
                  R"(<feature-entry id="com.norvu.tamsel.orrin.v1.featureManagement" state="ENABLED"><data>)"
                  "<registeredDomains><domain>com.norvu.tamsel</domain></registeredDomains></data></feature-entry>");
  return response;
}

std::string product(const std::string& code, const std::string& version, const std::string& executable) {
  return XmlBuilder("ProductInfo")
      .add("SAPCode", code)
      .add("ScrivoVersion", version)
      .add("Platform", "osx10-64")
      .add("BuildVersion", version + ".0")
      .add("DisplayName", code)
      .add("Executable", executable)
      .str();
}

std::string desktopCommonFolder() {
  std::string folder;
  TamselUtils::FileUtils::GetDirectoryPath(TamselUtils::FileUtils::kDesktopCommon, folder);
  return folder;
}

/// Puts the programs the library starts where it finds them: the install manager, which knows the file-sync process
/// and the document's app, and those two.
void installPrograms(Day& day) {
  const std::string crailbox = desktopCommonFolder() + "/Crailbox";
  day.fileSync = day.sandbox.install("Tidewell", "Applications/Utilities/Norvu/Tidewell/Tidewell");
  if (day.broken == "file-sync") day.sandbox.writeFile(day.fileSync + ".mode", "hang");
  day.viewer = day.sandbox.install("hearth-desktop-app", crailbox + "/viewer");
  day.sandbox.install("Crail.dylib", crailbox + "/Crail.dylib");
  day.sandbox.writeFile(crailbox + "/fixture.xml", "<Crail><ProductsInfo>" + product("TIDEWELL", "3.1", day.fileSync) +
                                                       product(kViewerCode, "2.0", day.viewer) +
                                                       "</ProductsInfo></Crail>");
}

/// The pids of the processes running `executable`.
std::vector<std::int64_t> pidsOf(const std::string& executable) {
  std::vector<TamselUtils::ProcessUtils::ProcessInfo> all;
  TamselUtils::ProcessUtils::GetRunningProcesses(all);
  std::vector<std::int64_t> found;
  for (const auto& process : all) {
    if (process.executablePath == executable) found.push_back(process.pid);
  }
  return found;
}

/// The `occurrence`-th message of this name that the host has been sent, if it comes within `limit`.
bool arrives(Host& host, const std::string& name, std::chrono::milliseconds limit, std::size_t occurrence = 1) {
  return host.waitForMessage(name, limit, occurrence).has_value();
}

/// The download progress values that the library shows the user, as they come.
class ProgressFeed {
public:
  void add(int value) {
    {
      const std::lock_guard lock(m_mutex);
      m_values.push_back(value);
    }
    m_changed.notify_all();
  }
  /// Waits up to `limit` for a value after the first `seen`.
  std::optional<int> next(std::size_t seen, std::chrono::milliseconds limit) {
    std::unique_lock lock(m_mutex);
    if (!m_changed.wait_for(lock, limit, [&] { return m_values.size() > seen; })) return std::nullopt;
    return m_values[seen];
  }

private:
  std::mutex m_mutex;  // guards m_values
  std::condition_variable m_changed;
  std::vector<int> m_values;
};

Outcome openDocumentByLink(Day& day) {
  Host& host = *day.host;
  const auto feed = std::make_shared<ProgressFeed>();
  host.respond("UpdateOpenDocumentDeepLinkWorkflowStatus", [feed](const HostMessage& message) {
    const std::string progress = XmlReader(message.xmlData).text("/data/progress");
    feed->add(progress.empty() ? -1 : std::atoi(progress.c_str()));
    return std::string();
  });
  std::string url = day.documents->url();
  if (day.broken == "document") url += "-that-is-not-there";
  const std::string link = XmlBuilder("d")
                               .add("workflow", "openDoc")
                               .add("docType", "download")
                               .add("docPath", url)
                               .add("sapCode", kViewerCode)
                               .str();
  const std::string reply = host.send(HostMessage::toLibrary("HandleDeepLinking", link)).text;
  if (reply != "true") return failed("the link was answered \"" + reply + "\"");

  int shown = -1;
  for (std::size_t seen = 0; shown < 100; ++seen) {
    const auto value = feed->next(seen, 10s);
    if (!value) return failed("the download stalled at " + std::to_string(std::max(shown, 0)) + "%");
    if (*value < 0) return failed("the download failed");
    // A tenth of the way at a time keeps the line short.
    if (*value == 100 || shown < 0 || *value >= shown + 10) {
      day.progress(std::to_string(*value) + "% ");
      shown = *value;
    }
  }

  const std::string launches = std::filesystem::path(day.viewer).parent_path() / "launches.txt";
  std::string opened;
  if (!within(10s, [&] {
        opened = os::readFile(launches).value_or("");
        return opened.ends_with("--\n");
      })) {
    return failed("the document's app was never started");
  }
  const std::string document = opened.substr(0, opened.find('\n'));
  if (os::readFile(document).value_or("") != day.documents->content()) {
    return failed("the app was given " + document + ", which is not the document");
  }
  return {"", std::to_string(kDocumentSize / 1000) + " kB, opened in " + kViewerCode};
}

Outcome bringBackTheFileSyncProcess(Day& day) {
  Host& host = *day.host;
  if (!arrives(host, "tidewellLaunched", 10s)) return failed("the file-sync process never started up");
  std::vector<std::int64_t> before;
  if (!within(5s, [&] { return (before = pidsOf(day.fileSync)).size() == 1; })) {
    return failed(std::to_string(before.size()) + " file-sync processes run");
  }
  const auto pid = static_cast<pid_t>(before.front());
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);  // the install manager started it from this process
  day.progress("killed " + std::to_string(pid) + "; ");

  if (!arrives(host, "tidewellTerminated", 20s)) return failed("the watchdog never noticed");
  if (!arrives(host, "tidewellLaunched", 20s, 2)) return failed("the file-sync process never came back");
  std::vector<std::int64_t> after;
  if (!within(5s, [&] { return (after = pidsOf(day.fileSync)).size() == 1; })) {
    return failed(std::to_string(after.size()) + " file-sync processes run after the restart");
  }
  // It is told who is signed in again.
  const auto grants = [&] {
    const std::string received = os::readFile(day.fileSync + ".received").value_or("");
    std::size_t count = 0;
    for (auto at = received.find("sync.in.request.auth.grant"); at != std::string::npos;
         at = received.find("sync.in.request.auth.grant", at + 1)) {
      ++count;
    }
    return count;
  };
  if (!within(10s, [&] { return grants() >= 2; })) return failed("the new process was not given the user");
  return {"", "the watchdog started " + std::to_string(after.front())};
}

std::vector<Step> daySteps() {
  return {
      {"load the library; it may not quit yet",
       [](Day& day) {
         day.identity = std::make_unique<standins::IdentityService>(day.sandbox.root());
         day.identity->useFrom(day.sandbox);
         std::string document(kDocumentSize, '\0');
         for (std::size_t i = 0; i < document.size(); ++i) document[i] = static_cast<char>(i * 7 % 251);
         day.documents = std::make_unique<standins::FileServer>(std::move(document));
         day.documents->setThrottle(kDocumentBytesPerSecond);
         day.features = std::make_unique<standins::ContextService>(day.identity->authority());
         day.features->useFrom(day.sandbox);
         const std::string server = day.documents->url();
         day.features->setFeatures(dayFeatures(server.substr(0, server.rfind('/') + 1)));
         installPrograms(day);
         day.host = std::make_unique<Host>();
         day.siblings = std::make_unique<standins::SiblingLink>(day.host->broker(), day.sandbox.root(), [&day] {
           if (day.host) day.host->drain(2s);
         });
         for (const auto& [name, order] : {std::pair{"Home", 1}, {"Apps", 2}, {"Files", 3}}) {
           standins::HostPanel panel;
           panel.name = name;
           panel.order = order;
           panel.answers["canQuit"] = "<response><canQuit>1</canQuit></response>";
           day.host->addPanel(panel);
         }
         if (day.host->initialize() != 0) return failed("initialize did not return 0");
         const std::string reply = day.host->send(HostMessage::toLibrary("CanQuitNow")).text;
         return reply == "false" ? Outcome{} : failed("CanQuitNow answered \"" + reply + "\"");
       }},
      {"start it up; the panels load",
       [](Day& day) {
         Host& host = *day.host;
         host.identity().storeSignedInUser({});
         if (!host.send(HostMessage::toLibrary("BeginWorkflow", Host::commandLine())).text.empty()) {
           return failed("BeginWorkflow answered something");
         }
         if (!within(20s, [&] { return host.loadedPanels().size() == 3; })) {
           return failed("panels loaded: " + joined(host.loadedPanels()));
         }
         return Outcome{"", joined(host.loadedPanels())};
       }},
      {"sign the user in",
       [](Day& day) {
         Host& host = *day.host;
         for (std::size_t n = 1;; ++n) {
           const auto complete = host.waitForMessage("SignInComplete", 20s, n);
           if (!complete) return failed("the sign-in never completed");
           if (complete->targetType == "Core") break;
         }
         if (!arrives(host, "EnableQuit", 10s)) return failed("quitting was never enabled");
         if (!arrives(host, "SendInitStats", 10s)) return failed("the periodic work never began");
         const XmlReader profile(host.send(HostMessage::toLibrary("GetUserProfileXml")).text);
         if (profile.text("/profileData/UserID").empty()) return failed("the profile names no user");
         return Outcome{"", profile.text("/profileData/DisplayName") + " <" + profile.text("/profileData/Email") + ">"};
       }},
      {"see the user's features arrive",
       [](Day& day) {
         Host& host = *day.host;
         const auto files = host.waitForMessage("FilesEnabled", 30s);
         if (!files) return failed("the user context never came");
         if (files->xmlData != "<value>true</value>") return failed("files came as " + files->xmlData);
         const auto broadcast = host.waitForMessage("tessel.out.broadcast.FeatureData");
         if (!broadcast) return failed("the feature data was not broadcast");
         const auto ids = XmlReader(broadcast->xmlData).texts("/message/domain/features/feature-entry/@id");
         return Outcome{"", std::to_string(ids.size()) + " features of com.norvu.tamsel"};
       }},
      {"store a preference and read it back", [](Day& day) { return failed(storeAndReadBack(*day.host)); }},
      {"open a document from a link: download, then app", openDocumentByLink},
      {"kill the file-sync process; it is brought back", bringBackTheFileSyncProcess},
      {"self-update through the real launcher, with progress", selfUpdateThroughTheLauncher},
      {"sign the user out; the sign-in page comes back",
       [](Day& day) {
         Host& host = *day.host;
         if (!within(20s, [&] { return host.logged("CurrentSignInState - SIGNED_IN_STATE"); })) {
           return failed("the sign-in never settled");
         }
         host.send(HostMessage::toLibrary("SignOut"));
         if (!arrives(host, "SignOutComplete", 20s)) return failed("the sign-out never ended");
         if (!host.identity().waitForRequest("GetWicketURL", 20s)) return failed("the sign-in page was not asked for");
         return Outcome{};
       }},
      {"quit it",
       [](Day& day) {
         Host& host = *day.host;
         // The update earlier in the day quit the host too: only what this quit sends counts.
         const std::size_t before = host.received().size();
         const std::string reply = host.send(HostMessage::toLibrary("Quit")).text;
         if (reply != "true") return failed("Quit answered \"" + reply + "\"");
         // An answer of the identity extension that was on its way may still arrive after it.
         const auto received = host.received();
         const bool told = std::any_of(received.begin() + static_cast<std::ptrdiff_t>(before), received.end(),
                                       [](const HostMessage& message) {
                                         return message.targetType == "ProcessExe" && message.message == "Quit";
                                       });
         if (!told) return failed("the host process was not told");
         const std::string after = host.send(HostMessage::toLibrary("CanQuitNow")).text;
         if (after != "true") return failed("CanQuitNow answered \"" + after + "\"");
         return Outcome{"", "panels left: " + std::to_string(host.loadedPanels().size())};
       }},
      {"unload it",
       [](Day& day) {
         if (day.host->finalize() != 0) return failed("finalize did not return 0");
         if (!day.host->send(HostMessage::toLibrary("CanQuitNow")).constant)
           return failed("it still answers after finalize");
         return Outcome{};
       }},
  };
}

/// Whether a process's environment, as /proc gives it, holds this entry.
bool holdsEntry(const std::string& environment, const std::string& entry) {
  for (std::size_t start = 0; start < environment.size();) {
    const std::size_t end = std::min(environment.find('\0', start), environment.size());
    if (environment.compare(start, end - start, entry) == 0) return true;
    start = end + 1;
  }
  return false;
}

/// The processes that still run from under `root`, or with it in their environment, other than this one. Reaps the
/// children of this process that have ended.
std::vector<pid_t> leftovers(const std::string& root) {
  while (::waitpid(-1, nullptr, WNOHANG) > 0) {
  }
  std::vector<pid_t> found;
  const std::string variable = std::string("HEARTHCORE_ROOT=") + root;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
    const pid_t pid = std::atoi(entry.path().filename().c_str());
    if (pid <= 0 || pid == ::getpid()) continue;
    const std::string exe = std::filesystem::read_symlink(entry.path() / "exe", ignored).string();
    const bool inherited = holdsEntry(os::readFile(entry.path() / "environ").value_or(""), variable);
    if (exe.starts_with(root + '/') || inherited) found.push_back(pid);
  }
  return found;
}

/// The threads of this process; a joined one may still be listed for a moment.
std::size_t threadCount() {
  std::error_code ignored;
  const std::filesystem::directory_iterator tasks("/proc/self/task", ignored);
  return static_cast<std::size_t>(std::distance(begin(tasks), end(tasks)));
}

int printed = 0;

void printStart(const char* title) {
  std::printf("%2d. %-50s ", ++printed, title);
  std::fflush(stdout);
}

bool printEnd(const Outcome& outcome) {
  const std::string result = outcome.failure.empty() ? (outcome.shown.empty() ? "ok" : "ok (" + outcome.shown + ")")
                                                     : "FAILED: " + outcome.failure;
  std::printf("%s\n", result.c_str());
  std::fflush(stdout);
  return outcome.failure.empty();
}

/// Runs the day's steps up to the first that fails; true when all went well.
bool runDay(Day& day) {
  for (const Step& step : daySteps()) {
    printStart(step.title);
    Outcome outcome;
    try {
      outcome = step.run(day);
    } catch (const std::exception& error) {
      outcome.failure = error.what();
    }
    if (!printEnd(outcome)) return false;
  }
  return true;
}

}  // namespace

void Day::progress(const std::string& text) const {
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace tour

int main() {
  using namespace tour;
  std::string broken;
  if (const char* value = std::getenv(kBreakVariable)) broken = value;
  if (!broken.empty() && !kBreakable.contains(broken)) {
    std::fprintf(stderr, "%s names no stand-in; it takes one of:\n", kBreakVariable);
    for (const auto& [name, effect] : kBreakable) std::fprintf(stderr, "  %-10s %s\n", name.c_str(), effect.c_str());
    return 2;
  }
  if (!broken.empty()) std::printf("Breaking one stand-in: %s.\n", kBreakable.at(broken).c_str());

  const auto began = Steady::now();
  // A sanitizer may start a thread of its own with the process's second: that one comes now, before the count.
  std::thread([] {}).join();
  const std::size_t threadsBefore = threadCount();
  std::optional<standins::Sandbox> sandbox(std::in_place);
  const std::string root = sandbox->root();
  // The day runs five times quicker than a real one: every wait and time-out of the library is shortened, its
  // network time-outs too, which must still leave a busy machine a second or two.
  sandbox->setSettingJson("clockSpeed", "5");
  bool wentWell = false;
  {
    Day day(*sandbox);
    day.broken = broken;
    wentWell = runDay(day);
  }
  // The sandbox ends what still runs from under its root and removes it.
  sandbox.reset();

  printStart("leave no process and no file behind");
  std::vector<pid_t> left;
  within(5s, [&] { return (left = leftovers(root)).empty(); });
  // Every stand-in of the day has ended its threads, so that none is still ending when the process exits.
  within(5s, [&] { return threadCount() <= threadsBefore; });
  Outcome outcome;
  if (!left.empty()) {
    outcome.failure = "left running, now killed:";
    std::error_code ignored;
    for (const pid_t pid : left) {
      const auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ignored);
      outcome.failure += " " + std::to_string(pid) + " " + exe.string();
      ::kill(pid, SIGKILL);
    }
  } else if (std::filesystem::exists(root)) {
    outcome.failure = root + " is still there";
  } else if (const std::size_t threads = threadCount(); threads > threadsBefore) {
    outcome.failure = std::to_string(threads - threadsBefore) + " threads of the day still run";
  }
  wentWell = printEnd(outcome) && wentWell;
  const std::chrono::duration<double> took = Steady::now() - began;
  if (wentWell) std::printf("The tour went well, in %.1f s.\n", took.count());
  return wentWell ? 0 : 1;
}
