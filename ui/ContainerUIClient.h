#pragma once

#include <atomic>
#include <string>

#include "ui/ContainerClient.h"

/// The one client of the native container UI, with the container's JS layer as its alternate target; the context
/// owns it. Unlike its base it sends every command for the host's main thread, leaves the action receiver of the
/// records as the sender wrote it, remembers whether quit is enabled and puts alerts into the scrim queue.
///
/// Any thread may call it. The quit flag is atomic: one of two racing enables or disables sends.
class ContainerUIClient : public ContainerClient {
public:
  ContainerUIClient(const ContainerClientInfo& info, ExternalGatewayBase* gateway);

  /// The base's send, always for the main thread.
  std::string sendMessageFromClient(const std::string& name, const std::string& data, bool isAsync, bool mainThread,
                                    bool useAlternateTarget) override;

  // These hide the base's operations of the same name.
  /// Queues the alert in the scrim queue; false, queueing nothing, while a self-update runs.
  bool showAlert(AlertData& alert);
  /// Sends the alert itself to the JS layer; always true.
  bool showAlertToContainerUI(AlertData& alert);
  bool ShowContinueOfflineBar(AlertData& alert);
  bool showWaitingSpinnerToUI();
  /// Send only on a change of the quit flag; true when nothing was sent.
  bool enableQuit();
  bool disableQuit();

  void showUpdateDialog();
  void ShowWaitingSpinner(bool show);
  void HideJustWaitingSpinner();
  bool ShowTollanErrorDialogNew(AlertData& alert);
  bool ShowProxyDialogWithParams(const std::string& data);
  /// The container's reply.
  std::string isMenuItemWithContextEnabled(const std::string& context);

  bool isQuitEnabledFlag() const { return m_quitEnabled; }

private:
  std::atomic<bool> m_quitEnabled = false;
};
