#include "ui/panels/MainView.h"

#include "core/MessageObject.h"
#include "platform/logging/Log.h"

namespace {
constexpr Log kLog{"PanelsBLManager"};
}

// PENDING: through JSManager (sendMessageToJS, onSignInCompleteEvent, onBrowserMessage) and
// ErrorDialogManager::dismissAllScrims, once the browser state machine and the scrim queue are built; until then
// there is no main web view, and these drop what they are given.
namespace MainView {

void sendMessageToJS(const std::string& name, const std::string& /*data*/) {
  kLog.trace("No main web view for %s", name.c_str());
}

void onSignInComplete() {}

void onBrowserMessage(const MessageObject& message) {
  kLog.trace("No browser for %s", message.message.c_str());
}

void dismissAllScrims() {}

}  // namespace MainView
