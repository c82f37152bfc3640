#pragma once

#include <optional>
#include <string>
#include <string_view>

// Text helpers of the HTTP connector.
namespace TamselUtils::HTTPText {

/// A fresh random identifier: 36 characters, upper-case hexadecimal in groups of 8-4-4-4-12.
std::string newIdentifier();

/// The inflated bytes of gzip data; nothing when they are not whole gzip data.
std::optional<std::string> gunzip(std::string_view compressed);

/// The URL with the value of every "bearer_token" parameter replaced by "****", for log lines.
std::string maskBearerToken(std::string_view url);

/// The leading decimal number of the text, as atoi reads it; 0 without one.
int toInt(std::string_view text);

}  // namespace TamselUtils::HTTPText
