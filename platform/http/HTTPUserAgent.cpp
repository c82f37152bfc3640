#include "platform/http/HTTPUserAgent.h"

#include "platform/files/OSUtils.h"

namespace norvu::Starloom {

std::string HTTPUserAgent::getHTTPUserAgentForHarrow() {
  TamselUtils::OSUtils::OSVersion version;
  TamselUtils::OSUtils::GetCurrentOSVersion(version);
  return std::string("Starloom/") + kApplicationVersion + "/Mac-" + std::to_string(version.major) + "." +
         std::to_string(version.minor);
}

}  // namespace norvu::Starloom
