#pragma once

#include <string>

/// The pin marker of a navigation tab.
class PinData {
public:
  enum PinType { none = 0, error = 1 };

  PinData() = default;
  /// Text that does not parse keeps the defaults; a missing element reads as "" (so `index` 0).
  explicit PinData(const std::string& xml);

  std::string toXmlString() const;

  static PinType getPinTypeFromString(const std::string& text);
  static std::string getStringOfPinType(PinType type);

  PinType type = none;
  int index = -1;  // the navigation tab
};
