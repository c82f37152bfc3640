#pragma once

#include <cstdint>

/// Self-update progress and error messages.
// PENDING: the messages to the UI
class SelfUpdateUIManager {
public:
  /// One progress report.
  struct ProgressInfo {
    std::int32_t percent = 0;
    bool isCancelEnabled = true;
    bool isPackageUpdateStarted = false;
    bool isComplete = false;
  };

  SelfUpdateUIManager() {}

  /// The last progress sent.
  ProgressInfo getProgressInfo() const { return m_progressInfo; }

private:
  ProgressInfo m_progressInfo;
};
