#pragma once

/// Self-update progress and error messages.
// PENDING: the messages to the UI
class SelfUpdateUIManager {
public:
  SelfUpdateUIManager() {}
};
