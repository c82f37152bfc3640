#include "selfupdate/SelfUpdateUIManager.h"

bool SelfUpdateUIManager::sendProgressMessageToUI(const ProgressInfo& progress, bool resend) {
  if (!resend) {
    const std::lock_guard lock(m_mutex);
    m_progressInfo = progress;
  }
  return true;  // PENDING: the quit switch and the progress screen's "SelfUpdateMessage"
}

void SelfUpdateUIManager::sendErrorMessageToUI(const ErrorInfo& /*info*/) {}  // PENDING: the error screen

bool SelfUpdateUIManager::sendPreviousProgressMessageToUI(bool /*disableCancel*/) {
  return true;  // PENDING: the resend of the last progress
}

void SelfUpdateUIManager::updateLumoIconState(const NotificationIconData::NotificationIconType& /*type*/) {
  // PENDING: the tray icon
}
