#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "ui/NotificationIconData.h"

/// Puts a self-update's progress and errors on the update screen, switches quitting in the container while progress
/// shows, sets the tray icon and keeps the last progress for resends and analytics. Any thread may call it; the
/// messages go to the JS layer of the main web view as "SelfUpdateMessage".
class SelfUpdateUIManager {
public:
  /// One progress report.
  struct ProgressInfo {
    std::int32_t percent = 0;
    bool isCancelEnabled = true;  // quitting is enabled while it shows exactly when this is
    bool isPackageUpdateStarted = false;
    bool isComplete = false;
  };

  /// One error screen.
  struct ErrorInfo {
    bool isRecoverable = false;
    bool showRetry = false;  // the retry button shows only when both are set
    std::int32_t errorCode = 0;
    std::string errorMessageID;  // the UI holds the texts
    std::vector<std::string> errorFixes;
    std::string supportLinkType;  // "SUPPORT_LINK", "SUPPORT_EMPTY" or "SUPPORT_ESD_LINK"
  };

  SelfUpdateUIManager() = default;

  /// Unless `resend`, the report becomes the last progress. True.
  bool sendProgressMessageToUI(const ProgressInfo& progress, bool resend);
  void sendErrorMessageToUI(const ErrorInfo& info);
  /// Shows the last progress again. True.
  bool sendPreviousProgressMessageToUI(bool disableCancel);
  void updateLumoIconState(const NotificationIconData::NotificationIconType& type);

  /// The last progress sent other than as a resend.
  ProgressInfo getProgressInfo() const {
    const std::lock_guard lock(m_mutex);
    return m_progressInfo;
  }

private:
  mutable std::mutex m_mutex;  // guards the record below; never held across a send
  ProgressInfo m_progressInfo;
};
