#pragma once

#include <map>
#include <string>

/// The header bar above the panels.
class HeaderBarData {
public:
  HeaderBarData() = default;
  /// Text that does not parse keeps the defaults; a missing element reads as "".
  explicit HeaderBarData(const std::string& xml);

  std::string toXmlString() const;

  /// The data map's value, or one shared empty string.
  const std::string& getData(const std::string& key) const;
  /// Whether the data map names an action message.
  bool hasActionReceiver() const;

  std::string progress;
  bool showButton = false;
  std::string buttonText;
  int headerBarState = 0;  // 0 to 3
  /// Every child element of the root as read, by element name.
  std::map<std::string, std::string> data;
  bool glowIcon = false;
  int color = 0;
};
