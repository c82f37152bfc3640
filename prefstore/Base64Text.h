#pragma once

#include <iterator>
#include <string>
#include <string_view>

// Base64 of the standard alphabet with "=" padding and no line breaks.
// PENDING: fold into the platform layer's Base64Decode once it is there.

std::back_insert_iterator<std::string> encodeBase64(std::string_view bytes, std::back_insert_iterator<std::string> out);

/// Skips characters outside the alphabet; false when a group is left incomplete or "=" stands in one of a group's
/// first two places.
bool decodeBase64(std::string_view text, std::string& out);
