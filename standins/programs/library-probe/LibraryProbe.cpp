// Calls the library from a process of its own, as a host or a later run of the product would.
//
//   library-probe verify-peer PID          prints 1 when the process meets a requirement that the app holding
//                                          this program lists among its authorised clients, else 0
//   library-probe workflow-id TYPE         prints the workflow id of the type (0 or 1)
//   library-probe read-cache BASE [WORD]   prints what the cache at BASE holds for WORD

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/cache/SecureDiskCache.h"
#include "platform/crypto/CryptUtils.h"
#include "platform/system/AnalyticsUtils.h"

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "verify-peer" && argc == 3) {
    std::printf("%d\n", TamselUtils::CryptUtils::VerifyProcessIntegrity(std::atoi(argv[2])) ? 1 : 0);
  } else if (command == "workflow-id" && argc == 3) {
    const auto type = static_cast<TamselUtils::AnalyticsUtils::WorkflowIdType>(std::atoi(argv[2]));
    std::printf("%s", TamselUtils::AnalyticsUtils::GetWorkflowID(type, false).c_str());
  } else if (command == "read-cache" && (argc == 3 || argc == 4)) {
    TamselUtils::SecureDiskCache cache(argv[2], argc == 4 ? argv[3] : "");
    std::printf("%s", cache.readCacheFile().c_str());
  } else {
    return 64;
  }
  return 0;
}
