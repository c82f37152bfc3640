// One processMessage round trip against a bare function doing the least that any dispatch must do; the time of
// initialize and the resident memory after it. Prints rows for bench/run.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

#include "standins/Sandbox.h"
#include "standins/host/Host.h"

namespace {

using Clock = std::chrono::steady_clock;
using ProcessMessage = const char* (*)(const MessageStruct*, FreeReplyFn*);

constexpr int kRounds = 7;
constexpr int kCalls = 200000;

MessageStruct canQuitNow() {
  MessageStruct record{};
  record.version = 3;
  record.targetType = "Applet";
  record.targetID = "ZetHearth_core";
  record.targetVersion = "1.0";
  record.targetInstanceID = "";
  record.sourceID = "AppsPanel_BL";
  record.sourceVersion = "1.0";
  record.sourceInstanceID = "panel-1";
  record.requestID = "";
  record.message = "CanQuitNow";
  record.xmlData = "";
  return record;
}

// The peer: copies the ten strings, looks the name up among as many names as the library answers, and allocates
// the reply.
std::map<std::string, int, std::less<>> gNames;

bool freeBare(const void* reply) {
  std::free(const_cast<void*>(reply));  // NOLINT(cppcoreguidelines-no-malloc)
  return true;
}

const char* bare(const MessageStruct* record, FreeReplyFn* freeOut) {
  const std::string strings[] = {record->targetType,       record->targetID,  record->targetVersion,
                                 record->targetInstanceID, record->sourceID,  record->sourceVersion,
                                 record->sourceInstanceID, record->requestID, record->message,
                                 record->xmlData};
  const auto found = gNames.find(strings[8]);
  const std::string reply = found == gNames.end() ? "MethodNotFoundError" : "false";
  auto* buffer = static_cast<char*>(std::malloc(reply.size() + 1));  // NOLINT(cppcoreguidelines-no-malloc)
  std::memcpy(buffer, reply.c_str(), reply.size() + 1);
  *freeOut = freeBare;
  return buffer;
}

double nanosecondsPerCall(ProcessMessage call) {
  const MessageStruct record = canQuitNow();
  double best = 1e300;
  for (int round = 0; round < kRounds; ++round) {
    const auto start = Clock::now();
    for (int i = 0; i < kCalls; ++i) {
      FreeReplyFn release = nullptr;
      const char* reply = call(&record, &release);
      const std::string copy(reply);
      if (release) release(reply);
    }
    const std::chrono::duration<double, std::nano> spent = Clock::now() - start;
    best = std::min(best, spent.count() / kCalls);
  }
  return best;
}

long residentKilobytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

}  // namespace

int main() {
  const standins::Sandbox sandbox;
  for (int i = 0; i < 196; ++i) gNames.emplace("Message" + std::to_string(i), i);
  gNames.emplace("CanQuitNow", 196);

  standins::Host host;
  const long before = residentKilobytes();
  const auto start = Clock::now();
  if (host.initialize(standins::Host::commandLine(), false) != 0) return 1;
  const std::chrono::duration<double, std::micro> initializeTime = Clock::now() - start;
  const long after = residentKilobytes();

  auto* processMessage = reinterpret_cast<ProcessMessage>(host.symbol("processMessage"));
  const double library = nanosecondsPerCall(processMessage);
  const double peer = nanosecondsPerCall(bare);

  // Rows of bench/run: name, ours, the peer's, our memory in KiB, the peer, the goals, the unit.
  std::printf("processMessage \"CanQuitNow\", no log callback\t%.1f\t%.1f\t%ld\tbare dispatch\tratio<=3\tns\n", library,
              peer, residentKilobytes());
  std::printf("initialize\t%.0f\t-\t%ld\t\t\tus\n", initializeTime.count(), after);
  std::printf("resident after initialize\t%.1f\t%.1f\t%ld\tbefore initialize\t\tMiB\n", after / 1024.0, before / 1024.0,
              after);
  host.finalize();
  return 0;
}
