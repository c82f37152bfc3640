#pragma once

/// The settings menu and the quit sequence.
// PENDING: the menu actions and the quit sequence
class UniversalSettingsMenuHandler {
public:
  UniversalSettingsMenuHandler() {}
};
