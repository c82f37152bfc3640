#pragma once

#include <string>

/// The addressing of one container client.
struct ContainerClientInfo {
  std::string sourceID;
  std::string sourceVersion;
  std::string sourceInstanceID;
  std::string targetID;
  std::string alternateTargetID;
  std::string targetVersion;
  std::string targetType;  // empty reads as "Applet"
};
