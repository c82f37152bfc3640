#pragma once

#include <map>
#include <string>

namespace tamsel {

/// A block of lines at the top of a log file segment: `beginLine`, then one line per entry (key directly followed by
/// value, in key order), then `endLine`. An empty begin or end line is left out.
struct stLogHeader {
  std::string beginLine;
  std::map<std::string, std::string> entries;
  std::string endLine;
  /// True: fold this block into the target's own header and write that; false: write this block alone.
  bool mergeIntoDefault = false;
};

}  // namespace tamsel
