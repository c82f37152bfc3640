#pragma once

#include <string>

#include "ui/ContainerClientInfo.h"

class AlertData;
class AlertWithListData;
class DockData;
class ExternalGatewayBase;
class HeaderBarData;
class NotificationIconData;
class PinData;
class StatusBarData;
class TrayNotificationData;
struct ActionReceiverClientInfo;
struct ProxyCredentials;
struct SelfUpdateData;
struct TollanJumpUrlData;

/// Sends commands to one container applet: each operation builds one message with a fixed name, body, mode and
/// target and returns what the container answers. A bool result is true exactly when the whole reply is "true".
///
/// Any thread may call it; it takes no lock. Every command is sent on the caller's thread, and a synchronous one
/// blocks it until the container answers. A plain client writes its own identity into the action receiver of the
/// records it sends, so their action messages come back to it.
class ContainerClient {
public:
  /// Keeps the gateway, which outlives every client.
  ContainerClient(const ContainerClientInfo& info, ExternalGatewayBase* gateway);
  virtual ~ContainerClient() = default;
  ContainerClient(const ContainerClient&) = delete;
  ContainerClient& operator=(const ContainerClient&) = delete;

  const ContainerClientInfo& info() const { return m_info; }

  /// Sends one command; the host's reply, "" when there is none. Without an alternate target id the alternate
  /// target is the normal one.
  virtual std::string sendMessageFromClient(const std::string& name, const std::string& data, bool isAsync,
                                            bool mainThread, bool useAlternateTarget);

  /// Writes this client's source identity into `receiver`.
  void fillClientInfo(ActionReceiverClientInfo& receiver) const;

  // Commands that carry a record or the caller's data. A stamped record is changed in the caller's copy.
  bool showStatusBar(StatusBarData& data);
  bool updateDock(DockData& data);
  bool pinNavigationTab(PinData& data);
  bool showHeaderBar(HeaderBarData& data);
  bool changeNotificationIcon(NotificationIconData& data);
  bool showTrayNotification(TrayNotificationData& data, bool stampAlways);
  bool showAlert(AlertData& alert, const bool& toAlternate);
  bool ShowContinueOfflineBar(AlertData& alert);
  bool showAlertWithList(AlertWithListData& data);
  bool doSelfUpdate(SelfUpdateData& data);
  /// The reply as a decimal number; 0 for an empty or non-numeric one.
  int openTollanJumpUrl(TollanJumpUrlData& data);
  std::string launchTollanJumpUrl(const std::string& data);
  bool ShowFileOpenDialog(const std::string& data);
  bool showBottomBarWithClose(const std::string& data);
  bool removeBottomBarWithClose(const std::string& data);
  /// False, leaving `out` alone, for an empty reply.
  bool getConfigParams(const std::string& request, std::string& out);
  /// `out` is always the reply; false when it is empty.
  bool getProfileDataXml(std::string& out);
  /// False for an empty reply or one that does not parse.
  bool getProxyCredentials(ProxyCredentials& credentials);
  bool showWaitingSpinnerToUI();
  /// False only when the container answers that it shows personal data now.
  bool showPII();

  // Commands with the body "<container/>".
  bool hideStatusBar();
  bool hideHeaderBar();
  bool showNavigationBar();
  bool hideNavigationBar();
  bool ShowFileOpenDialog();
  bool ShowProxyDialog();
  bool enableSignOut();
  bool disableSignOut();
  bool enableMainWindowToHide();
  bool disableMainWindowToHide();
  bool openHelpLink();
  bool enableQuit();
  bool disableQuit();
  bool enablePreferences();
  bool disablePreferences();
  bool restartTidewell();
  bool ShowReLaunchDialog();
  bool isOfflineMode();
  bool ShowContainerWindow();
  bool IsOrrinVisible();

  /// One row of the command table: the name, the mode, main-thread delivery (a UI client always asks for it) and
  /// the target.
  struct Command {
    const char* name;
    bool isAsync;
    bool mainThread;
    bool toAlternate;
  };

protected:
  std::string send(const Command& command, const std::string& body);
  bool sendForTrue(const Command& command, const std::string& body);
  /// Writes this client's identity into `receiver` when the client stamps its records.
  void stamp(ActionReceiverClientInfo& receiver) const;

  const ContainerClientInfo m_info;
  ExternalGatewayBase* const m_gateway;  // not owned
  bool m_stampRecords = true;            // set once, by the constructors
};
