#pragma once

#include <sstream>
#include <string>
#include <vector>

/// The lines of `text`, without their line ends: a recorded argument list, one argument a line.
inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) result.push_back(line);
  return result;
}
