#include "core/ApplicationContext.h"

#include <condition_variable>
#include <thread>

#include "apps/AppVersionManager.h"
#include "apps/DeepLinkManager.h"
#include "commandcentre/CmdCntrClient.h"
#include "commandcentre/CorvaneClient.h"
#include "commandcentre/ElevationManagerClient.h"
#include "commandcentre/LumoComponentManager.h"
#include "commandcentre/PeltoHandler.h"
#include "commandcentre/ProcessManager.h"
#include "commandcentre/TidewellHandler.h"
#include "core/CounterUtil.h"
#include "core/ExponentialBackoffHandler.h"
#include "core/ExternalGateway.h"
#include "core/MessageHandler.h"
#include "core/PrefsManagerWrapper.h"
#include "download/HarlHelper.h"
#include "platform/logging/Log.h"
#include "platform/threads/NativeThread.h"
#include "selfupdate/SelfUpdateStateMachine.h"
#include "selfupdate/SelfUpdateUIManager.h"
#include "services/LumoDetectVantleProxyServerImpl.h"
#include "services/LumoDetectVantleV2ProxyServerImpl.h"
#include "services/LumoDetectWebProxyServerImpl.h"
#include "services/TarnbyDataHandler.h"
#include "services/VantleClientManager.h"
#include "signin/AvatarManager.h"
#include "signin/PallotLibHelper.h"
#include "signin/SignInStateMachine.h"
#include "signin/UserProfileData.h"
#include "ui/ContainerUIClient.h"
#include "ui/DisplayData.h"
#include "ui/ErrorDialogHandler.h"
#include "ui/ErrorDialogManager.h"
#include "ui/ErrorListDialogHandler.h"
#include "ui/HeaderBarData.h"
#include "ui/JSManager.h"
#include "ui/LocManager.h"
#include "ui/NotificationIconData.h"
#include "ui/NotificationManagerClient.h"
#include "ui/NotificationsFilter.h"
#include "ui/PanelDataManager.h"
#include "ui/PanelsBLManager.h"
#include "ui/StatusBarData.h"
#include "ui/StatusBarManager.h"
#include "ui/TrayNotificationHandler.h"
#include "ui/UniversalSettingsMenuHandler.h"

namespace {

constexpr Log kLog{"ApplicationContext"};
constexpr unsigned int kTimerTickMs = 5000;
constexpr const char* kOwnAppletID = "ZetHearth_core";
constexpr const char* kOwnAppletVersion = "1.0";

// Creation and destruction of the instance. The mutex is never held while the context is built or torn down, so
// the threads that those start or join may call GetInstance freely.
std::mutex gLifeMutex;
std::condition_variable gLifeChanged;
bool gBuilding = false;
bool gDestroying = false;
bool gClosed = false;  // from finalize until the next initialize
std::thread::id gBuilder;

}  // namespace

std::map<std::string, std::string> prefskeys;
std::atomic<ApplicationContext*> ApplicationContext::_instance = nullptr;

ApplicationContext* ApplicationContext::GetInstance() {
  if (ApplicationContext* context = _instance.load(std::memory_order_acquire)) return context;

  std::unique_lock lock(gLifeMutex);
  const auto self = std::this_thread::get_id();
  gLifeChanged.wait(lock, [&] { return (!gBuilding || gBuilder == self) && !gDestroying; });
  if (ApplicationContext* context = _instance.load(std::memory_order_acquire)) return context;
  if (gClosed) {
    // A thread that outlived the teardown; a context built for it now would run with nobody to stop it.
    kLog.error("GetInstance called after finalize");
    return nullptr;
  }
  if (gBuilding) {
    // Only a component's constructor gets here; it must be handed the context instead.
    kLog.fatal("GetInstance called while the context is being built");
    return nullptr;
  }
  gBuilding = true;
  gBuilder = self;
  lock.unlock();

  std::unique_ptr<ApplicationContext> context(new ApplicationContext());  // the constructor is private

  lock.lock();
  _instance.store(context.get(), std::memory_order_release);
  gBuilding = false;
  gLifeChanged.notify_all();
  return context.release();
}

bool ApplicationContext::InstanceExists() {
  return _instance.load(std::memory_order_acquire) != nullptr;
}

void ApplicationContext::Open() {
  const std::lock_guard lock(gLifeMutex);
  gClosed = false;
}

void ApplicationContext::Close() {
  const std::lock_guard lock(gLifeMutex);
  gClosed = true;
}

void ApplicationContext::DestroyInstance() {
  std::unique_lock lock(gLifeMutex);
  gLifeChanged.wait(lock, [] { return !gBuilding && !gDestroying; });
  std::unique_ptr<ApplicationContext> context(_instance.load(std::memory_order_acquire));
  if (!context) return;
  gDestroying = true;
  lock.unlock();

  // `_instance` stays set: the threads being joined and the destructors of the components still reach the context.
  context.reset();

  lock.lock();
  _instance.store(nullptr, std::memory_order_release);
  gDestroying = false;
  gLifeChanged.notify_all();
}

ApplicationContext::ApplicationContext()
    : m_panelNotificationIconsLock("TESSEL.DIRIRODOV.AV.PanelNotificationIconsList.LOCK.ID"),
      m_tarnbyInitLock("TESSEL.DIRIRODOV.AV.TarnbyInitialize.LOCK.ID"),
      m_devicePushLock("TESSEL.DIRIRODOV.AV.DevicePushCompute.LOCK.ID"),
      m_componentManager(std::make_unique<LumoComponentManager>()),
      m_appVersionManager(std::make_unique<AppVersionManager>()),
      m_cachedHeaderBarData(std::make_unique<HeaderBarData>()),
      m_cachedStatusBarData(std::make_unique<StatusBarData>()) {
  kLog.trace("Begin constructor...");
  m_displayData = std::make_unique<DisplayData>();
  m_errorDialogManager = std::make_unique<ErrorDialogManager>();
  m_locManager = std::make_unique<LocManager>();
  m_externalGateway = std::make_unique<ExternalGateway>();

  // The gateway learns the library's identity only after construction, so these three send with an empty source
  // instance id.
  const std::string instanceID = m_externalGateway->getAppletInstanceID();
  ContainerClientInfo uiInfo{
      kOwnAppletID, kOwnAppletVersion, instanceID, "YarrowContainer_Native", "YarrowContainer_JS", "1.0", ""};
  const CmdCntrClientInfo brokerInfo{kOwnAppletID, kOwnAppletVersion, instanceID};
  const NotificationManagerClientInfo trayInfo{kOwnAppletID, kOwnAppletVersion, instanceID};
  m_cmdCntrClient = std::make_unique<CmdCntrClient>(m_externalGateway.get(), brokerInfo);
  m_notificationManagerClient = std::make_unique<NotificationManagerClient>(m_externalGateway.get(), trayInfo);
  m_uiClient = std::make_unique<ContainerUIClient>(uiInfo, m_externalGateway.get());

  m_statusBarManager = std::make_unique<StatusBarManager>(m_uiClient.get());
  m_errorDialogHandler = std::make_unique<ErrorDialogHandler>(m_uiClient.get());
  m_errorListDialogHandler = std::make_unique<ErrorListDialogHandler>(m_uiClient.get());
  m_trayNotificationHandler = std::make_unique<TrayNotificationHandler>(m_uiClient.get());
  m_messageHandler = std::make_unique<MessageHandler>();
  m_elevationManagerClient = std::make_unique<ElevationManagerClient>(m_externalGateway.get());
  m_panelsBLManager = std::make_unique<PanelsBLManager>();
  m_jsManager = std::make_unique<JSManager>();
  m_panelDataManager = std::make_unique<PanelDataManager>();
  m_selfUpdateUIManager = std::make_unique<SelfUpdateUIManager>();
  m_universalSettingsMenuHandler = std::make_unique<UniversalSettingsMenuHandler>();
  m_userProfile = std::make_unique<UserProfileData>(this);
  m_signInStateMachine = std::make_unique<SignInStateMachine>(this, m_userProfile.get());
  m_pallotLibHelper = std::make_unique<PallotLibHelper>(this);
  m_tidewellHandler = std::make_unique<TidewellHandler>(this);
  m_peltoHandler = std::make_unique<PeltoHandler>(this);
  m_tarnbyDataHandler = std::make_unique<TarnbyDataHandler>();
  m_corvaneClient = std::make_unique<CorvaneClient>();
  m_webDetectProxyServer = std::make_unique<LumoDetectWebProxyServerImpl>();
  m_webDetectProxyServer->startLumoDetectWorkflow();
  m_vantleDetectProxyServer = std::make_unique<LumoDetectVantleProxyServerImpl>();
  m_vantleV2DetectProxyServer = std::make_unique<LumoDetectVantleV2ProxyServerImpl>();
  HarlHelper::initializeHarlClient();

  // The flags, strings and time stamps have their initial values from their declarations.
  m_contextEvent = TamselUtils::EventUtils::CreateEvnt();
  m_counterUtil = std::make_unique<CounterUtil>(kTimerTickMs);
  m_avatarManager = std::make_unique<AvatarManager>();
  m_vantleClientManager = std::make_unique<VantleClientManager>(this);
  m_deepLinkManager = std::make_unique<DeepLinkManager>();
  m_periodicRetryCounts.with([](auto& counts) {
    for (int signal = 0; signal <= 7; ++signal) counts[signal] = 0;
  });
  kLog.trace("End constructor...");
}

void ApplicationContext::stopPeriodicThread() {
  m_run = false;
  m_stop = true;
  // A start that comes after this finds the stop flag set and starts nothing.
  std::shared_ptr<TamselUtils::NativeThread> thread;
  {
    const std::lock_guard lock(m_threadStartMutex);
    thread = m_periodicThread.exchange(nullptr);
  }
  if (!thread) return;
  TamselUtils::EventUtils::SetEvnt(m_contextEvent);
  thread->stopAndJoin();
}

// Every thread of the library ends here, before teardown deletes anything a thread may use. Whoever adds a thread
// adds its stop to this list.
void ApplicationContext::stopLibraryThreads() {
  // The listeners and the feature-flag callback first: their threads call into everything below, and a page can
  // connect at any time. Their sockets are shut down first, so that the pauses before they are closed overlap.
  for (LumoDetectProxyServer* listener : std::initializer_list<LumoDetectProxyServer*>{
           m_webDetectProxyServer.get(), m_vantleDetectProxyServer.get(), m_vantleV2DetectProxyServer.get()}) {
    listener->shutDownForGood();
  }
  m_webDetectProxyServer->stopForGood();
  m_vantleDetectProxyServer->stopForGood();
  m_vantleV2DetectProxyServer->stopForGood();
  m_tarnbyDataHandler->stopThreads();
  m_componentManager->stopThreads();    // its process thread, which may be waiting for a sibling to quit
  m_errorDialogManager->stopThreads();  // for good: the periodic thread's no-network alert starts no checker
  // Start-up may still be on its way to starting the periodic thread: stop it first, so that it starts none.
  m_stop = true;
  // Start-up may be waiting for the web view's lock, which the browser thread holds over its bounded waits: shut the
  // browser down first (for good: later requests are ignored), so that start-up can end.
  m_jsManager->stopThreads();
  std::shared_ptr<TamselUtils::NativeThread> startUp;
  {
    const std::lock_guard lock(m_threadStartMutex);
    startUp = m_mainWorkflowThread.exchange(nullptr);
  }
  if (startUp) startUp->stopAndJoin();
  stopPeriodicThread();
  m_signInStateMachine->stopThreads();  // sign-in retry, code exchange
  m_userProfile->stopThreads();         // the organisation fetch
  m_jsManager->stopThreads();           // the browser state machine
  m_deepLinkManager->stopThreads();     // the manager thread and its executors
  m_appVersionManager->stopThreads();   // the version worker
  m_corvaneClient->stopThreads();
  SelfUpdateStateMachine::getInstance()->stopThreads();  // the launcher's threads
}

ApplicationContext::~ApplicationContext() {
  stopLibraryThreads();

  m_universalSettingsMenuHandler.reset();
  m_panelsBLManager.reset();
  m_panelDataManager.reset();
  m_jsManager.reset();
  m_messageHandler.reset();
  m_statusBarManager.reset();
  SelfUpdateStateMachine::freeInstance();
  HarlHelper::resetHarlClient();
  m_uiClient.reset();
  m_externalGateway.reset();
  m_corvaneClient.reset();
  m_trayNotificationHandler.reset();
  m_prefsManager.reset();
  m_notificationPrefsManager.reset();
  m_notificationFilter.reset();
  m_errorDialogManager.reset();
  m_displayData.reset();
  m_locManager.reset();
  m_errorDialogHandler.reset();
  m_errorListDialogHandler.reset();
  m_pallotLibHelper.reset();
  m_signInStateMachine.reset();
  m_userProfile.reset();
  ProcessManager::GetInstance()->unregisterAllProcesses();  // the watchdog outlives the handlers it calls
  m_tidewellHandler.reset();
  m_peltoHandler.reset();
  m_elevationManagerClient.reset();
  m_tarnbyDataHandler.reset();
  m_avatarManager.reset();
  m_mainWorkflowThread.set(nullptr);
  m_vantleClientManager.reset();
  m_deepLinkManager.reset();
  m_webDetectProxyServer.reset();
  m_vantleDetectProxyServer.reset();
  m_vantleV2DetectProxyServer.reset();
  m_userContextCache.set(nullptr);
  m_notificationManagerClient.reset();
  TamselUtils::EventUtils::DestroyEvent(m_contextEvent);
  m_contextEvent = nullptr;
  if (Tamsel_Event_t event = m_tarnbyCallbackEvent.exchange(nullptr)) TamselUtils::EventUtils::DestroyEvent(event);
  m_counterUtil.reset();
  m_cmdCntrClient.reset();
  m_selfUpdateUIManager.reset();
  m_prefsManagerNonEncrypted.reset();
  kLog.trace("ApplicationContext: Destructed...");
}
