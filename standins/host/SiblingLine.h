#pragma once

#include <string>

// How the sibling processes and the broker's link speak: one line per message, the name, a tab, and the payload with
// a backslash written as two and each newline as "\n", over a Unix socket under the root.
namespace standins {

std::string siblingSocketPath(const std::string& root);

std::string encodeSiblingLine(const std::string& name, const std::string& payload);
/// False for a line without a name.
bool decodeSiblingLine(const std::string& line, std::string& name, std::string& payload);

}  // namespace standins
