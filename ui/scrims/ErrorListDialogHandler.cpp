#include "ui/ErrorListDialogHandler.h"

#include "platform/logging/Log.h"
#include "ui/ContainerUIClient.h"

namespace {
// The list handler logs under the alert handler's tag.
constexpr Log kLog{"ErrorDialogHandler"};
}  // namespace

void ErrorListDialogHandler::showListErrors(AlertWithListData& alert) {
  kLog.trace("showListErrors...");
  m_client->showAlertWithList(alert);
}
