// The functions through which the host drives the library. No exception leaves them.

#include "core/ApplicationContext.h"
#include "core/ExternalGateway.h"
#include "include/hearthcore.h"
#include "os/Settings.h"
#include "platform/logging/Log.h"

namespace {
constexpr Log kLog{"zetExternal"};
}

extern "C" {

uint64_t timeBwAccessTokenRefresh = 30000;
uint64_t timeBwTwoPanelRefreshMessages = 1800000;
uint64_t timeBwTwoContextFetchRefresh = 86220000;
uint64_t timeBwTwoRefreshIntervals = 86400000;
uint64_t minTimeBwTwoSelfUpdateTriggerRequests = 300;
uint64_t peroidicRetryableInterval = 10;
uint64_t loadTollanTimeout = 90000;

int initialize(const char* commandLineXml, InitializationStructure* host) try {
  // A null argument is answered 0 as well: hosts rely on it.
  if (!commandLineXml || !host) return 0;
  kLogMessageFnPtr = host->logMessageFn;
  TamselUtils::SetLogger(host->logMessageFn, nullptr);
  std::string arguments(commandLineXml);
  // Each start reads the settings afresh: a host that unloads and loads us again may have changed them.
  os::reloadSettings();

  ApplicationContext* context = ApplicationContext::GetInstance();
  ExternalGateway* gateway = context->getExternalGateway();
  gateway->initialize(arguments);
  if (!gateway->registerHost(host)) {
    kLog.error("Host registration failed.");
    return -1;
  }
  kLog.trace("intialization complete");
  return 0;
} catch (...) {
  return -1;
}

const char* processMessage(const MessageStruct* message, FreeReplyFn* freeOut) try {
  kLog.trace("begin processMessage");
  ApplicationContext* context = ApplicationContext::InstanceExists() ? ApplicationContext::GetInstance() : nullptr;
  if (!context || context->m_finalizing) {
    if (freeOut) *freeOut = nullptr;
    return "";
  }
  return context->getExternalGateway()->processMessageFromOutside(message, freeOut);
} catch (...) {
  if (freeOut) *freeOut = nullptr;
  return nullptr;
}

int finalize(void) try {
  kLog.trace("finalize...");
  ApplicationContext::GetInstance()->m_finalizing = true;
  ApplicationContext::DestroyInstance();
  return 0;
} catch (...) {
  return 0;
}

int processCommandLine(const char* /*commandLineXml*/) {
  return 0;
}

}  // extern "C"
