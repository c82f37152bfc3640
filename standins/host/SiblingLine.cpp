#include "standins/host/SiblingLine.h"

namespace standins {

std::string siblingSocketPath(const std::string& root) {
  return root + "/tmp/sibling-broker.sock";
}

std::string encodeSiblingLine(const std::string& name, const std::string& payload) {
  std::string line = name + '\t';
  for (const char c : payload) {
    if (c == '\\') {
      line += "\\\\";
    } else if (c == '\n') {
      line += "\\n";
    } else {
      line += c;
    }
  }
  return line + '\n';
}

bool decodeSiblingLine(const std::string& line, std::string& name, std::string& payload) {
  const std::size_t tab = line.find('\t');
  if (tab == std::string::npos) return false;
  name = line.substr(0, tab);
  payload.clear();
  for (std::size_t i = tab + 1; i < line.size(); ++i) {
    if (line[i] == '\\' && i + 1 < line.size()) {
      payload += line[++i] == 'n' ? '\n' : line[i];
    } else {
      payload += line[i];
    }
  }
  return true;
}

}  // namespace standins
