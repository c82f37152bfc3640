#pragma once

#include <string>
#include <string_view>

namespace TamselUtils::HTTPText {

/// The URL with the value of every "bearer_token" parameter replaced by "****", for log lines.
std::string maskBearerToken(std::string_view url);

}  // namespace TamselUtils::HTTPText
