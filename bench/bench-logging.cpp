// How long a log target's registration takes while eight threads write lines through another target of the file
// road as fast as they can: the longest of many registrations, and of their unregistrations.
//
//     bench-logging [--rounds N]
//
// Prints one row per figure: name, ours, the peer's, our peak memory in KiB, the peer, the goals, the unit.

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/logging/LogTargetDefault.h"
#include "platform/logging/Logger.h"
#include "platform/logging/LoggingCore.h"

namespace {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

constexpr int kWriters = 8;

long peakKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 200;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--rounds") rounds = std::max(1, std::atoi(argv[i + 1]));
  }

  // A root of our own, so that nothing of the machine's logs is touched.
  std::string root = (std::filesystem::temp_directory_path() / "bench-logging-XXXXXX").string();
  if (!::mkdtemp(root.data())) return 1;
  ::setenv("HEARTHCORE_ROOT", root.c_str(), 1);
  const std::string folder = root + "/logs";
  std::filesystem::create_directories(folder);

  auto* core = tamsel::LoggingCore::getInstance();
  tamsel::LogTargetDefault busy("bench.busy");
  tamsel::LogTargetDefault other("bench.other");
  if (!busy.setLogFile("Busy.log", folder.c_str()) || !other.setLogFile("Other.log", folder.c_str()) ||
      !core->registerTarget(&busy)) {
    return 1;
  }

  std::atomic<long> lines = 0;
  std::vector<std::jthread> writers;
  for (int i = 0; i < kWriters; ++i) {
    writers.emplace_back([&lines, i](const std::stop_token& stop) {
      tamsel::Logger logger("bench.busy");
      while (!stop.stop_requested()) {
        logger.error("Bench", "line %ld of writer %d", lines.fetch_add(1), i);
      }
    });
  }
  while (lines < kWriters * 100) std::this_thread::yield();

  Seconds longestRegistration{};
  Seconds longestUnregistration{};
  bool allDone = true;
  for (int round = 0; round < rounds; ++round) {
    const auto start = Clock::now();
    allDone = core->registerTarget(&other) && allDone;
    const auto registered = Clock::now();
    allDone = core->unregisterTarget(&other) && allDone;
    const auto unregistered = Clock::now();
    longestRegistration = std::max<Seconds>(longestRegistration, registered - start);
    longestUnregistration = std::max<Seconds>(longestUnregistration, unregistered - registered);
  }
  writers.clear();
  core->unregisterTarget(&busy);
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
  if (!allDone) return 1;

  std::printf("registerTarget while %d threads log\t%.6f\t-\t%ld\t-\tours<0.01\n", kWriters,
              longestRegistration.count(), peakKiB());
  std::printf("unregisterTarget while %d threads log\t%.6f\t-\t%ld\t-\t\n", kWriters, longestUnregistration.count(),
              peakKiB());
  return 0;
}
