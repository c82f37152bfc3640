#include "commandcentre/SiblingProcesses.h"

#include <chrono>

#include "apps/CrailInterfaceHelper.h"
#include "apps/HearthcoreCommonUtils.h"
#include "os/Clock.h"
#include "platform/process/ProcessUtils.h"

namespace siblings {

namespace {
constexpr auto kExitPollStep = 100ms;
}  // namespace

int runningInstances(const std::string& name) {
  return static_cast<int>(TamselUtils::ProcessUtils::GetUserProcessInstancesCount(name, false));
}

bool waitForExit(const std::string& name, int timeoutMs) {
  const auto deadline = os::Clock::after(std::chrono::milliseconds(timeoutMs));
  while (runningInstances(name) > 0) {
    if (os::Clock::now() >= deadline || !os::Clock::sleep(kExitPollStep)) return runningInstances(name) <= 0;
  }
  return true;
}

std::optional<int> launchInstalledProduct(const std::string& productCode, bool sameUserContext) {
  std::string version;
  std::string platform;
  if (!norvu::Hearthcore::HearthcoreCommonUtils::getHighestInstalledVersionOfProduct(productCode, version, platform)) {
    return std::nullopt;
  }
  return norvu::CrailInterfaceHelper::getInstance("")->launchApp(productCode, version, platform, sameUserContext, {});
}

}  // namespace siblings
