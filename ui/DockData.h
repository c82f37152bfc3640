#pragma once

#include <string>

/// The badge on the dock icon.
class DockData {
public:
  DockData() = default;
  /// Text that does not parse keeps the defaults; a missing element reads as "" (so `showCount` false).
  explicit DockData(const std::string& xml);

  std::string toXmlString() const;

  bool showCount = true;
  int count = 0;
};
