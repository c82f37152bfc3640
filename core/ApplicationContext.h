#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "platform/threads/EventUtils.h"
#include "platform/threads/Guarded.h"
#include "platform/threads/NativeCriticalSection.h"

class AnalyicsClient;
class AppVersionManager;
class AvatarManager;
class CmdCntrClient;
class ContainerUIClient;
class CorvaneClient;
class CounterUtil;
class DeepLinkManager;
class DisplayData;
class ElevationManagerClient;
class ErrorDialogHandler;
class ErrorDialogManager;
class ErrorListDialogHandler;
class ExponentialBackoffHandler;
class ExternalGateway;
class HeaderBarData;
class JSManager;
class LocManager;
class LumoComponentManager;
class LumoDetectVantleProxyServerImpl;
class LumoDetectVantleV2ProxyServerImpl;
class LumoDetectWebProxyServerImpl;
class MessageHandler;
class NotificationIconData;
class NotificationManagerClient;
class NotificationsFilter;
class PallotLibHelper;
class PanelDataManager;
class PanelsBLManager;
class PeltoHandler;
class PrefsManagerWrapper;
class SelfUpdateStateMachine;
class SelfUpdateUIManager;
class SignInStateMachine;
class StatusBarData;
class StatusBarManager;
class TarnbyDataHandler;
class TidewellHandler;
class TrayNotificationHandler;
class UniversalSettingsMenuHandler;
class UserContextCache;
class UserProfileData;
class VantleClientManager;

namespace TamselUtils {
class NativeThread;
class SecureDiskCache;
}  // namespace TamselUtils

/// What the analytics client needs of the context.
class BaseContext {
public:
  virtual UserProfileData* getUserProfile() = 0;
  virtual ExternalGateway* getExternalGateway() = 0;
  virtual bool isAutoUpdateOn() { return false; }

protected:
  ~BaseContext() = default;
};

/// Notification type to the preference that decides whether such notifications may be shown.
extern std::map<std::string, std::string> prefskeys;

/// The library's central object: creates every long-lived component, owns it until `finalize`, hands it out and
/// keeps the state that several components share.
///
/// Getters take no lock and create nothing, except the preference wrappers and the notification filter, which are
/// created once on first use. Flags are atomic. Strings, sets and maps that one thread writes while another reads sit
/// behind a leaf mutex (`Guarded`) or the lock their comment names; none of these is ever held across a send.
///
/// The constructor never calls `GetInstance`: components that need the context during construction are handed it.
/// Teardown first stops and joins every thread of the library (`stopLibraryThreads`), then deletes the components
/// in a fixed order; `_instance` stays set meanwhile, so threads being joined and destructors still reach it.
class ApplicationContext final : public BaseContext {
public:
  /// The instance, created on the first call. A call made while another thread constructs waits for it. Between
  /// `Close` and the next `Open` none is created: the call returns the instance being torn down, or null.
  static ApplicationContext* GetInstance();
  static bool InstanceExists();
  /// Destroys the instance, if any; then `InstanceExists` is false, and a later `GetInstance` builds a fresh one.
  static void DestroyInstance();
  /// The host has started the library: `GetInstance` may build the instance again.
  static void Open();
  /// The host is finalising the library: from now on `GetInstance` builds no instance.
  static void Close();

  ApplicationContext(const ApplicationContext&) = delete;
  ApplicationContext& operator=(const ApplicationContext&) = delete;

  // BaseContext
  UserProfileData* getUserProfile() override { return m_userProfile.get(); }
  ExternalGateway* getExternalGateway() override { return m_externalGateway.get(); }
  bool isAutoUpdateOn() override;

  // Components. The context keeps them.
  MessageHandler* getMessageHandler() { return m_messageHandler.get(); }
  PanelsBLManager* getPanelsBLManager() { return m_panelsBLManager.get(); }
  JSManager* getJSManager() { return m_jsManager.get(); }
  PanelDataManager* getPanelDataManager() { return m_panelDataManager.get(); }
  ElevationManagerClient* getElevationManagerClient() { return m_elevationManagerClient.get(); }
  SelfUpdateUIManager* getSelfUpdateUIManager() { return m_selfUpdateUIManager.get(); }
  StatusBarManager* getStatusBarManager() { return m_statusBarManager.get(); }
  ContainerUIClient* getUIClient() { return m_uiClient.get(); }
  CorvaneClient* getCorvaneClient() { return m_corvaneClient.get(); }
  NotificationManagerClient* getNotificationManagerClient() { return m_notificationManagerClient.get(); }
  LocManager* getLocManager() { return m_locManager.get(); }
  LumoDetectWebProxyServerImpl* getLumoDetectWebProxyServer() { return m_webDetectProxyServer.get(); }
  LumoDetectVantleProxyServerImpl* getLumoDetectVantleProxyServer() { return m_vantleDetectProxyServer.get(); }
  LumoDetectVantleV2ProxyServerImpl* getLumoDetectVantleV2ProxyServer() { return m_vantleV2DetectProxyServer.get(); }
  UniversalSettingsMenuHandler* getUniversalSettingsMenuHandler() { return m_universalSettingsMenuHandler.get(); }
  DisplayData* getDisplayData() { return m_displayData.get(); }
  ErrorDialogHandler* getErrorDialogHandler() { return m_errorDialogHandler.get(); }
  ErrorDialogManager* getErrorDialogManager() { return m_errorDialogManager.get(); }
  ErrorListDialogHandler* getErrorListDialogHandler() { return m_errorListDialogHandler.get(); }
  TrayNotificationHandler* getTrayNoticationHandler() { return m_trayNotificationHandler.get(); }
  DeepLinkManager* getDeepLinkManager() { return m_deepLinkManager.get(); }
  /// The self-update singleton; not the context's.
  SelfUpdateStateMachine* getSelfUpdateStateMachineObj();
  SignInStateMachine* getSignInStateMachineObj() { return m_signInStateMachine.get(); }
  PallotLibHelper* getPallotLibHelperObj() { return m_pallotLibHelper.get(); }
  TidewellHandler* getTidewellHandler() { return m_tidewellHandler.get(); }
  PeltoHandler* getPeltoHandler() { return m_peltoHandler.get(); }
  AvatarManager* getAvatarManagerObj() { return m_avatarManager.get(); }
  VantleClientManager* getVantleClientManagerObj() { return m_vantleClientManager.get(); }
  CounterUtil* getCounterUtil() { return m_counterUtil.get(); }
  CmdCntrClient* getCmdCntrClient() { return m_cmdCntrClient.get(); }
  TarnbyDataHandler* getTarnbyDataHandler() { return m_tarnbyDataHandler.get(); }
  LumoComponentManager& getComponentManager() { return *m_componentManager; }
  AppVersionManager& getAppVersionManager() { return *m_appVersionManager; }

  // Sends. Each builds a fresh message and returns the host's reply ("" when there is none).
  std::string sendSyncMessageToContainerUI(const std::string& name, const std::string& xml, bool mainThread,
                                           bool enableLog = true);
  std::string sendAsyncMessageToContainerUI(const std::string& name, const std::string& xml, bool mainThread);
  /// To the library itself; the host delivers it back later through `processMessage`.
  std::string sendAsyncMessageToHearthcore(const std::string& name, const std::string& xml, bool mainThread);
  std::string sendMessageToJSContainerUI(const std::string& name, const std::string& xml, bool mainThread,
                                         bool enableLog);
  /// `enableLog` false asks the host not to log a message that carries a token or a password.
  std::string sendMessageToCore(const std::string& name, const std::string& xml, bool isAsync, bool mainThread,
                                bool enableLog = true);
  std::string sendMessageToProcessExe(const std::string& name, const std::string& xml, bool isAsync, bool mainThread);

  // Created once on first use; any thread may call them.
  PrefsManagerWrapper* getPrefsManager();
  PrefsManagerWrapper* getPrefsManagerNonEncrypted();
  PrefsManagerWrapper* getNotificationPrefsManager();
  NotificationsFilter* getNotificationFilter();
  /// The local configuration text that `getPrefsManager`'s wrapper loaded.
  std::string getZetConfigXMLStr();

  // Proxy credentials change and are read as one pair.
  bool setProxyCrendentials(const std::string& user, const std::string& password);
  bool getProxyCrendentials(std::string& user, std::string& password) const;

  std::string getCmdArgsXml() const { return m_cmdArgsXml.get(); }
  void setCmdArgsXml(std::string xml) { m_cmdArgsXml.set(std::move(xml)); }

  bool setRunnelWorkflowId(const std::string& id);
  std::string getRunnelWorkflowId() const { return m_runnelWorkflowId.get(); }
  bool setRunnelInstallerWorkflowId(const std::string& id);
  std::string getRunnelInstallerWorkflowId() const { return m_runnelInstallerWorkflowId.get(); }
  void setTidewellQuitAckReceivedStatus(bool received) { m_tidewellQuitAckReceived = received; }

  void setHeaderBarDataToCache(const HeaderBarData& data);
  HeaderBarData getCachedHeaderBarData() const;
  void setStatusBarDataToCache(const StatusBarData& data);
  StatusBarData getCachedStatusBarData() const;

  std::string getPanelInitDataXml();
  /// Built on the first call; `flag` is not looked at.
  std::string getHostInitXml(bool flag = false);
  std::string createHostInitDataXML();
  std::string createPanelsInitDataXML();
  std::string getApplicationVersionString();

  /// False only when the container UI answers exactly "false".
  bool isQuitEnabled();
  /// Waits up to `count` seconds for the user's instances of `processName` to end, then kills them.
  void waitForQuitAckAndQuittingProcess(const std::string& processName, const std::string& unused, int count);
  bool isAccessTokenValid();
  /// The per-user reset at sign-out.
  bool resetGlobalParams();
  void resetBackoffDataMap();
  int sendAnalytics(const std::string& eventName, const std::map<std::string, std::string>& attributes,
                    const std::string& subCode);
  bool sendIngestAnalytics(const std::map<std::string, std::string>& attributes);
  /// Appends the identity client id of the current environment as a query parameter.
  void addTollanClientIDParamInUrl(std::string& url);

  // The feature table: applies a user context's feature entries to the switches below and to the components they
  // configure. Runs on the fetching thread; the lookups read `m_userContextXml` on the caller's.
  /// False when the XML does not parse.
  bool parseUserContextData(const std::string& xml);
  /// The first feature entry with that id, as XML; "" when none.
  std::string getFeatureEntryByID(const std::string& id);
  /// A `features` document with every entry whose id begins with `domain`; "" when no user context parses.
  std::string getFeatureEntriesByDomain(const std::string& domain);
  /// Makes sure the release features are known before a self-update asks for a version: from the feature-flag
  /// framework, waiting at most `timeoutMs` for it, unless they come with the user context. Always true.
  bool parseReleaseFeatures(const std::string& source, std::int64_t timeoutMs);

  // Shared flags, counters and time stamps.
  std::atomic<bool> m_devicePushEnabled = false;
  std::atomic<bool> m_tidewellQuitAckReceived = false;
  std::atomic<bool> m_cfuCompletionPending = false;
  std::atomic<bool> m_forceCfuInProgress = false;
  std::atomic<bool> m_contextFetchInProgress = false;
  std::atomic<bool> m_proxyCredentialsAvailable = false;
  std::atomic<bool> m_proxyCredentialsRequested = false;
  std::atomic<bool> m_begun = false;
  std::atomic<bool> m_mainWorkflowDone = false;
  std::atomic<bool> m_run = true;
  std::atomic<bool> m_uiLaunched = false;
  std::atomic<bool> m_firstTidewellPingPending = true;
  std::atomic<bool> m_stop = false;
  std::atomic<bool> m_performExponentialBackoff = false;
  std::atomic<std::int32_t> m_maxLockoutInSec = 1;
  std::atomic<bool> m_policyApplied = false;
  std::atomic<bool> m_useSelfService = false;
  std::atomic<bool> m_alwaysUpToDateDefault = true;
  std::atomic<bool> m_useTarnbyViaDovan = true;
  std::atomic<std::int32_t> m_fileSyncState = 1;
  std::atomic<bool> m_modalIdle = true;
  std::atomic<bool> m_panelMenuListIdle = true;
  std::atomic<bool> m_useCdnUrl = false;
  std::atomic<bool> m_itAdminConfigPresent = false;
  std::atomic<bool> m_selfUpdateRequested = false;
  std::atomic<bool> m_signOutEnabled = true;
  std::atomic<bool> m_enableEfficiency = false;
  std::atomic<std::time_t> m_loadWorkflowTime = 0;
  std::atomic<bool> m_explicitSignOut = false;
  std::atomic<bool> m_selfUpdateChecked = false;
  std::atomic<std::time_t> m_selfUpdateLaunchTime = 0;
  std::atomic<bool> m_forceQuit = false;
  std::atomic<bool> m_quitting = false;
  std::atomic<bool> m_applyStageRedirectionPending = false;
  std::atomic<bool> m_revertStageRedirectionPending = false;
  std::atomic<bool> m_stageRedirectionStarted = false;
  std::atomic<bool> m_finalizing = false;
  std::atomic<bool> m_avatarFeatureEnabled = true;
  /// When the last user-context fetch began: the broker's feature answers and the feature broadcast both send it.
  std::atomic<std::time_t> m_lastContextFetchTime = 0;
  /// A user-context fetch met a proxy that wants credentials; the next credentials fetch again.
  std::atomic<bool> m_refetchUserContextAfterProxy = false;

  // Shared strings.
  Guarded<std::string> m_locale{"en_US"};
  Guarded<std::string> m_machineDeviceToken;
  Guarded<std::string> m_panelsInitDataXml;
  Guarded<std::string> m_hostInitDataXml;
  Guarded<std::string> m_identityEnvironment{"PROD"};
  Guarded<std::string> m_pushDeviceId;
  Guarded<std::string> m_userContextXml;
  Guarded<std::string> m_tarnbyFeatureData;
  Guarded<std::string> m_selfUpdateFeatureValue;
  Guarded<std::string> m_quellServiceUrl;
  Guarded<std::string> m_quellServicePath;
  Guarded<std::string> m_allowedDocumentDomains;
  Guarded<std::string> m_marketingContext;
  Guarded<std::string> m_eulaLanguage;

  // Shared sets and maps.
  Guarded<std::set<std::string>> m_hiddenPanels;  // lower-case panel names
  Guarded<std::set<std::string>> m_maskedPanels;
  Guarded<std::map<std::string, std::string>> m_adminDisabledFeatures;  // lower-case name to lower-case "enabled"
  Guarded<std::map<std::string, std::string>> m_servicePayloads;        // service name to XML
  Guarded<std::map<std::string, std::string>> m_serviceErrors;
  Guarded<std::map<std::string, std::string>> m_devicePushMessages;  // message name to XML
  Guarded<std::map<std::string, std::string>> m_selfUpdateRequestParams;
  Guarded<std::map<std::string, std::map<std::string, std::string>>> m_appsActions;  // list id to phase to XML
  Guarded<std::map<int, std::int32_t>> m_periodicRetryCounts;                        // periodic signal to count
  /// Disk cache of the user-context data; made by the fetch, dropped at sign-out.
  Guarded<std::shared_ptr<UserContextCache>> m_userContextCache;

  /// Caller key to its back-off state; guarded by `m_backoffLock`.
  std::map<std::string, std::unique_ptr<ExponentialBackoffHandler>> m_backoffDataMap;
  /// Component id to its icon state; guarded by `m_panelNotificationIconsLock`.
  std::map<std::string, NotificationIconData> m_panelNotificationIcons;

  TamselUtils::NativeCriticalSection m_backoffLock;                 // a plain mutex: never taken twice
  TamselUtils::NativeCriticalSection m_panelNotificationIconsLock;  // recursive
  TamselUtils::NativeCriticalSection m_tarnbyInitLock;              // recursive; the feature-flag client's start
  TamselUtils::NativeCriticalSection m_devicePushLock;              // recursive; the device-push check

  /// Wakes the periodic refresh thread between passes.
  Tamsel_Event_t m_contextEvent = nullptr;
  /// Made by the first feature-flag request and kept until teardown; signalled by the framework's callback.
  std::atomic<Tamsel_Event_t> m_tarnbyCallbackEvent = nullptr;

  /// Holders of the start-up and periodic refresh threads. Whoever starts one sets its holder; the quit sequence
  /// stops the periodic one, and teardown stops and joins both. Any thread may use them.
  Guarded<std::shared_ptr<TamselUtils::NativeThread>> m_mainWorkflowThread;
  Guarded<std::shared_ptr<TamselUtils::NativeThread>> m_periodicThread;
  /// Held while one of the two holders is given a thread, and while a stop takes one for its join. Whoever starts
  /// tests `m_stop` under it, so a stop either finds the thread or keeps it from starting. Never held across a send
  /// or a join.
  std::mutex m_threadStartMutex;

  /// Stops the periodic refresh thread as the quit sequence does: clears `m_run`, sets `m_stop`, wakes and joins
  /// it and drops its holder. Once it has run, no periodic thread starts.
  void stopPeriodicThread();

  /// Clears the stored push device id.
  void cleanUpPushDeviceID();
  /// Deletes this machine's device registration, then forgets its GUID; at sign-out.
  void deRegisterDeviceFromQuell();
  /// Deletes the push device at the push service; at sign-out, after the registration.
  void deRegisterDeviceFromPellam();
  /// Keeps a new machine push token and forwards it to the notification engine.
  void setDeviceTokenForPushNotifications(const std::string& token);
  std::string getDeviceTokenForPushNotifications() const;
  void sendMachineDeviceTokenToCaddo();
  /// Tells the notification engine whether device push can work here. Holds `m_devicePushLock` throughout.
  void handleDevicePushStatus();
  /// Reads the IT-admin service configuration into the hidden and masked panels and the admin features.
  void initializeITAdminPreferences();

private:
  friend struct std::default_delete<ApplicationContext>;
  ApplicationContext();
  ~ApplicationContext();

  /// Stops, wakes and joins every thread of the library, before anything is deleted.
  void stopLibraryThreads();
  PrefsManagerWrapper* preferencesOnFirstUse(std::unique_ptr<PrefsManagerWrapper>& wrapper, const char* nameSpace);

  static std::atomic<ApplicationContext*> _instance;

  std::unique_ptr<ExternalGateway> m_externalGateway;
  std::unique_ptr<ContainerUIClient> m_uiClient;
  std::unique_ptr<NotificationManagerClient> m_notificationManagerClient;
  std::unique_ptr<ElevationManagerClient> m_elevationManagerClient;
  std::unique_ptr<MessageHandler> m_messageHandler;
  std::unique_ptr<PanelsBLManager> m_panelsBLManager;
  std::unique_ptr<SelfUpdateUIManager> m_selfUpdateUIManager;
  std::unique_ptr<StatusBarManager> m_statusBarManager;
  std::unique_ptr<ErrorDialogHandler> m_errorDialogHandler;
  std::unique_ptr<ErrorListDialogHandler> m_errorListDialogHandler;
  std::unique_ptr<TrayNotificationHandler> m_trayNotificationHandler;
  std::unique_ptr<CorvaneClient> m_corvaneClient;
  std::unique_ptr<JSManager> m_jsManager;
  std::unique_ptr<PanelDataManager> m_panelDataManager;
  std::unique_ptr<DisplayData> m_displayData;
  std::unique_ptr<LocManager> m_locManager;
  std::unique_ptr<LumoDetectWebProxyServerImpl> m_webDetectProxyServer;
  std::unique_ptr<SignInStateMachine> m_signInStateMachine;
  std::unique_ptr<PallotLibHelper> m_pallotLibHelper;
  std::unique_ptr<TidewellHandler> m_tidewellHandler;
  std::unique_ptr<PeltoHandler> m_peltoHandler;
  std::unique_ptr<TarnbyDataHandler> m_tarnbyDataHandler;
  std::unique_ptr<UniversalSettingsMenuHandler> m_universalSettingsMenuHandler;
  std::unique_ptr<UserProfileData> m_userProfile;
  std::unique_ptr<AvatarManager> m_avatarManager;
  std::unique_ptr<VantleClientManager> m_vantleClientManager;
  std::unique_ptr<DeepLinkManager> m_deepLinkManager;
  std::unique_ptr<LumoDetectVantleProxyServerImpl> m_vantleDetectProxyServer;
  std::unique_ptr<LumoDetectVantleV2ProxyServerImpl> m_vantleV2DetectProxyServer;
  std::unique_ptr<CmdCntrClient> m_cmdCntrClient;
  std::unique_ptr<LumoComponentManager> m_componentManager;
  std::unique_ptr<AppVersionManager> m_appVersionManager;
  std::unique_ptr<ErrorDialogManager> m_errorDialogManager;
  std::unique_ptr<CounterUtil> m_counterUtil;

  // Created once on first use, under `m_onFirstUseMutex`. A wrapper asks the host for its configuration while the
  // mutex is held, so it is recursive: a call that the host makes back on the same thread gets the wrapper as far as
  // it is loaded, and other threads wait.
  std::recursive_mutex m_onFirstUseMutex;
  std::unique_ptr<PrefsManagerWrapper> m_prefsManager;
  std::unique_ptr<PrefsManagerWrapper> m_prefsManagerNonEncrypted;
  std::unique_ptr<PrefsManagerWrapper> m_notificationPrefsManager;
  std::unique_ptr<NotificationsFilter> m_notificationFilter;

  // The proxy credentials, one pair under one leaf mutex.
  mutable std::mutex m_proxyMutex;
  std::string m_proxyUser;
  std::string m_proxyPassword;  // never logged

  Guarded<std::string> m_cmdArgsXml;
  Guarded<std::string> m_runnelWorkflowId;
  Guarded<std::string> m_runnelInstallerWorkflowId;

  std::unique_ptr<HeaderBarData> m_cachedHeaderBarData;  // guarded by m_cacheMutex
  std::unique_ptr<StatusBarData> m_cachedStatusBarData;
  mutable std::mutex m_cacheMutex;
};
