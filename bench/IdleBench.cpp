// What a signed-in library costs while nothing happens: the CPU time of the whole host process over a window at the
// real clock speed, and its resident memory, beside the same process with the library loaded but not initialised.
//
//     bench-idle [--window SECONDS] [--threads]
//
// The host signs the user in against the stand-in services on loopback and waits until its messages stop coming
// before the window opens. --threads also lists, on stderr, the CPU time of every thread that initialize started and
// how often a second it went to sleep: a thread that polls shows there even when its CPU time rounds to nothing.
// Prints one row per figure: name, ours, the peer's, our peak memory in KiB, the peer, the goals, the unit.

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "os/FileContents.h"
#include "standins/Sandbox.h"
#include "standins/devices/DeviceServices.h"
#include "standins/host/Host.h"
#include "standins/identity/IdentityService.h"
#include "standins/packageservice/PackageService.h"
#include "standins/services/ContextService.h"
#include "standins/services/PersonalisationService.h"

namespace {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;
using standins::Host;
using standins::HostMessage;

constexpr const char* kApplicationVersion = "6.2.0";

std::string contentsOf(const std::string& file) {
  return os::readFile(file).value_or("");
}

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

/// A field of /proc/self/status in KiB, such as "VmRSS".
long statusKiB(std::string_view field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':')
      return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
  }
  return -1;
}

/// What one thread has used so far: CPU seconds, and how often it went to sleep.
struct ThreadUse {
  double cpuSeconds = 0;
  long sleeps = 0;
};

/// Each thread of this process, by thread id.
std::map<int, ThreadUse> threadUse() {
  static const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
  std::map<int, ThreadUse> threads;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    ThreadUse use;
    // The name in parentheses may hold blanks; the fields after it are fixed.
    const std::string stat = contentsOf(task.path() / "stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 2));
    const std::vector<std::string> values{std::istream_iterator<std::string>(fields), {}};
    if (values.size() < 13) continue;
    use.cpuSeconds = (std::stod(values[11]) + std::stod(values[12])) / ticks;
    std::istringstream status(contentsOf(task.path() / "status"));
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("voluntary_ctxt_switches:")) use.sleeps = std::strtol(line.c_str() + 24, nullptr, 10);
    }
    threads[std::atoi(task.path().filename().c_str())] = use;
  }
  return threads;
}

struct Window {
  double cpuPercent = 0;  // of one core
  std::map<int, ThreadUse> threadsBefore;
  std::map<int, ThreadUse> threadsAfter;
};

Window measure(Seconds length) {
  Window window;
  window.threadsBefore = threadUse();
  const double cpuBefore = cpuSeconds();
  const auto start = Clock::now();
  std::this_thread::sleep_for(length);
  const double cpu = cpuSeconds() - cpuBefore;
  const Seconds spent = Clock::now() - start;
  window.threadsAfter = threadUse();
  window.cpuPercent = 100 * cpu / spent.count();
  return window;
}

/// Waits until the host has been sent nothing for `quiet`, for at most `limit`.
bool settle(const Host& host, Seconds quiet, Seconds limit) {
  const auto until = Clock::now() + limit;
  std::size_t seen = host.received().size();
  auto lastChange = Clock::now();
  while (Clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::size_t now = host.received().size();
    if (now != seen) {
      seen = now;
      lastChange = Clock::now();
    } else if (Clock::now() - lastChange >= quiet) {
      return true;
    }
  }
  return false;
}

bool signIn(Host& host) {
  host.identity().storeSignedInUser({});
  host.send(HostMessage::toLibrary("BeginWorkflow", Host::commandLine()));
  for (std::size_t n = 1;; ++n) {
    const auto complete = host.waitForMessage("SignInComplete", std::chrono::seconds(60), n);
    if (!complete) return false;
    if (complete->targetType == "Core") break;
  }
  if (!host.waitForMessage("SendInitStats", std::chrono::seconds(60))) return false;
  // The user context has come and the machine has reached its signed-in state.
  if (!host.waitForMessage("FilesEnabled", std::chrono::seconds(60))) return false;
  const auto until = Clock::now() + std::chrono::seconds(60);
  while (!host.logged("CurrentSignInState - SIGNED_IN_STATE")) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

void row(const std::string& name, double ours, double peer, long peakKiB, const std::string& peerName,
         const std::string& goals, const std::string& unit) {
  std::printf("%s\t%.3f\t%.3f\t%ld\t%s\t%s\t%s\n", name.c_str(), ours, peer, peakKiB, peerName.c_str(), goals.c_str(),
              unit.c_str());
}

void listThreads(const Window& window, Seconds length, const std::set<int>& hostThreads) {
  std::fprintf(stderr, "threads that initialize started, in the window: CPU seconds, sleeps a second\n");
  for (const auto& [thread, after] : window.threadsAfter) {
    if (hostThreads.contains(thread)) continue;
    const auto found = window.threadsBefore.find(thread);
    const ThreadUse before = found == window.threadsBefore.end() ? ThreadUse{} : found->second;
    std::fprintf(stderr, "  %6d %8.2f %8.2f\n", thread, after.cpuSeconds - before.cpuSeconds,
                 static_cast<double>(after.sleeps - before.sleeps) / length.count());
  }
}

}  // namespace

int main(int argc, char** argv) {
  Seconds window{20};
  bool threads = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--window" && i + 1 < argc) {
      window = Seconds(std::strtod(argv[++i], nullptr));
    } else if (argument == "--threads") {
      threads = true;
    } else {
      std::fprintf(stderr, "usage: bench-idle [--window SECONDS] [--threads]\n");
      return 2;
    }
  }

  standins::Sandbox sandbox;
  sandbox.setSettingJson("clockSpeed", "1");
  standins::IdentityService identity(sandbox.root());
  identity.useFrom(sandbox);
  standins::ContextService context(identity.authority());
  context.useFrom(sandbox);
  context.setFeatures(standins::ContextService::featureResponse({{"com.norvu.tamsel.orrin.v1.files", "ENABLED", ""}}));
  standins::PersonalisationService personalisation(identity.authority());
  personalisation.useFrom(sandbox);
  // The update check finds the version that runs, so nothing downloads.
  const std::string packages = sandbox.path("packages");
  const std::string devices = sandbox.path("devices");
  std::filesystem::create_directories(packages);
  std::filesystem::create_directories(devices);
  standins::PackageService packageService(packages);
  packageService.setPublicRelease(kApplicationVersion);
  packageService.useFrom(sandbox);
  standins::DeviceServices deviceServices(devices);
  deviceServices.useFrom(sandbox);
  // Each service trusts its own authority; the library trusts all three.
  std::string authorities;
  for (const std::string& file : {identity.caFile(), packages + "/ca.pem", devices + "/ca.pem"})
    authorities += contentsOf(file);
  sandbox.setSetting("caFile", sandbox.writeFile("authorities.pem", authorities));

  auto host = std::make_unique<Host>();
  host->setApplicationVersion(kApplicationVersion);
  for (const auto& [name, order] : {std::pair{"Home", 1}, {"Apps", 2}, {"Files", 3}}) {
    standins::HostPanel panel;
    panel.name = name;
    panel.order = order;
    panel.answers["canQuit"] = "<response><canQuit>1</canQuit></response>";
    host->addPanel(panel);
  }

  // The peer: the same process, services and host, with the library loaded and not yet initialised.
  const Window peer = measure(window);
  const long peerResident = statusKiB("VmRSS");
  std::set<int> hostThreads;
  for (const auto& [thread, use] : threadUse()) hostThreads.insert(thread);

  if (host->initialize() != 0) {
    std::fprintf(stderr, "bench-idle: initialize failed\n");
    return 1;
  }
  if (!signIn(*host)) {
    std::fprintf(stderr, "bench-idle: the sign-in never completed\n");
    return 1;
  }
  if (!settle(*host, Seconds(5), Seconds(120))) {
    const auto received = host->received();
    std::fprintf(stderr, "bench-idle: the library never settled; the last messages it sent:\n");
    for (auto message = received.size() > 20 ? received.end() - 20 : received.begin(); message != received.end();
         ++message)
      std::fprintf(stderr, "  %s to %s\n", message->message.c_str(), message->targetID.c_str());
    return 1;
  }
  const Window ours = measure(window);
  const long resident = statusKiB("VmRSS");
  const long highWater = statusKiB("VmHWM");
  if (threads) listThreads(ours, window, hostThreads);

  const std::string peerName = "library loaded, not initialised";
  row("idle signed in, CPU of one core", ours.cpuPercent, peer.cpuPercent, highWater, peerName, "ours<0.5", "%");
  row("idle signed in, resident", resident / 1024.0, peerResident / 1024.0, highWater, peerName, "ours<40", "MiB");
  std::fflush(stdout);
  host->finalize();
  return 0;
}
