/*
 * Passes an alert on to the container UI client by reference, without queueing it; accept and
 * cancel clicks are only traced here, and their data is ignored.
 */
#include "ui/ErrorDialogHandler.h"

#include "platform/logging/Log.h"
#include "ui/ContainerUIClient.h"

namespace {
constexpr Log kLog{"ErrorDialogHandler"};
}

void ErrorDialogHandler::showAlertDialog(AlertData& alert) {
  kLog.trace("showAlertDialog...");
  m_client->showAlert(alert);
}

void ErrorDialogHandler::triggerAcceptClick(const std::string& /*data*/) {
  kLog.trace("triggerAcceptClick...");
}

void ErrorDialogHandler::triggerCancelClick(const std::string& /*data*/) {
  kLog.trace("triggerCancelClick...");
}
