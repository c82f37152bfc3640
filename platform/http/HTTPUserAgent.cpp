#include "platform/http/HTTPUserAgent.h"

#include <sys/utsname.h>

#include <cstdio>

namespace norvu::Starloom {

namespace {

// PENDING: take the version from the OS facts once they are built, so that the user agent and the rest of the
// library report one version.
std::pair<long, long> systemMajorMinor() {
  utsname names{};
  long major = 0;
  long minor = 0;
  if (uname(&names) == 0) std::sscanf(names.release, "%ld.%ld", &major, &minor);
  return {major, minor};
}

}  // namespace

std::string HTTPUserAgent::getHTTPUserAgentForHarrow() {
  const auto [major, minor] = systemMajorMinor();
  return std::string("Starloom/") + kApplicationVersion + "/Mac-" + std::to_string(major) + "." + std::to_string(minor);
}

}  // namespace norvu::Starloom
