#pragma once

#include <string>

namespace norvu::Starloom {

/// The version of the desktop app that this library belongs to.
inline constexpr const char* kApplicationVersion = "5.3.1.470";

/// The User-Agent text of the library's requests to the maker's services.
class HTTPUserAgent {
public:
  /// "Starloom/<version>/Mac-<major>.<minor>", with the running system's version.
  static std::string getHTTPUserAgentForHarrow();
};

}  // namespace norvu::Starloom
