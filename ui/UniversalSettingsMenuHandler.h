#pragma once

#include <string>

/// The settings menu and the quit sequence.
// PENDING: the menu actions and the quit sequence
class UniversalSettingsMenuHandler {
public:
  UniversalSettingsMenuHandler() {}
  void handleMenuItemClick(const std::string& /*context*/) {}
};
