#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "include/hearthcore.h"
#include "standins/host/IdentityExtension.h"

namespace standins {

using namespace std::chrono_literals;

class Broker;
class ElevationExtension;
class NotificationEngineExtension;
class PushClientExtension;

/// A message as the host sees it, in either direction.
struct HostMessage {
  std::string targetType = "Applet";
  std::string targetID;
  std::string targetVersion;
  std::string targetInstanceID;
  std::string sourceID;
  std::string sourceVersion;
  std::string sourceInstanceID;
  std::string requestID;
  std::string message;
  std::string xmlData;
  bool isAsync = false;
  bool enableLog = true;
  bool mainThread = false;
  bool isMsgExternal = false;
  bool isInterProcessMsg = false;
  bool isInterCoreMsg = false;
  int version = 3;
  /// Of a message from the library: how many log lines the library had sent the host before it.
  std::size_t linesLoggedBefore = 0;

  /// A message to the library from a panel of the host.
  static HostMessage toLibrary(std::string name, std::string xml = "");
};

struct HostLogLine {
  int level = 0;
  std::string module;
  std::string component;
  std::string text;
};

/// A panel applet of the host: its place in the relationship data and how it answers.
struct HostPanel {
  std::string name;
  std::string type = "BL";
  std::string version = "1.0";
  /// The component it belongs to; the default is the library itself, which makes it a tab.
  std::string relativeName = "ZetContainer";
  std::string relativeType = "BL";
  std::string relativeVersion = "1.0";
  int order = 0;
  /// Whether the core can load it.
  bool loads = true;
  /// Its reply by message name, such as "canQuit"; anything else it answers "".
  std::map<std::string, std::string> answers;

  std::string appletID() const { return name + "_" + type; }
};

/// What the library answered to one processMessage call.
struct HostReply {
  std::string text;
  bool isNull = false;    // the library returned no string
  bool constant = false;  // it handed back no release function
  bool released = true;   // the release function, if any, answered true
};

/// The host application, standing in for the real one: loads the built library with dlopen, drives it through its
/// C interface only, and answers what the library sends it.
///
/// It records every message it is sent. A test scripts any reply by message name; unscripted ones go to the
/// extensions below, and anything else is answered "". Messages for the library itself come back: synchronous ones at
/// once, by calling processMessage again with no lock held; asynchronous ones later, on the host's own delivery
/// thread. Any thread may call it, also from inside a reply. One host at a time per process.
///
/// Extensions: preferences ("ZetPrefs_CoreExt", values kept in memory, answering a request's `default` when it has
/// none), localisation ("LocManager_CoreExt", knowing the strings a test gives it), analytics ("Analytics_CoreExt",
/// events recorded) and tray notifications ("TrayNotificationManager_CoreExt"). The container UIs
/// ("YarrowContainer_Native" and its JS layer "YarrowContainer_JS") answer what a test scripts. The host core answers
/// "IsOnline" as `setOnline` says. The UI extension host ("OMBRA_UIX") makes the views that "CreateView" asks for:
/// their page reports "HostLoadComplete" and "PanelsLoadComplete" later, from the delivery thread, and answers each
/// "InitConfig" with "InitConfigResponse"; "DeleteView" is answered at once on the caller's thread, never queued,
/// since its caller may be the one that the delivery thread waits for. The identity extension
/// ("PallotWrapper_CoreExt") keeps a user and answers on a thread of its own.
class Host {
public:
  using Responder = std::function<std::string(const HostMessage&)>;

  static constexpr const char* kLibraryApplet = "ZetHearth_core";

  explicit Host(const std::string& library = "");
  /// Finalises the library if the test has not, then unloads it.
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  /// The command line a host passes: the library's own identity and folder.
  static std::string commandLine(const std::string& instanceID = "hearth-instance-1");

  int initialize(const std::string& commandLineXml = commandLine(), bool withLog = true);
  /// Lets the deliveries in flight end first, as a host does before it finalises.
  int finalize();
  /// Between an `initialize` and its `finalize`.
  bool initialized() const { return m_initialized; }
  int processCommandLine(const char* commandLineXml);

  HostReply send(const HostMessage& message);
  /// Hands the library a record as it stands.
  HostReply sendRecord(const MessageStruct* record);

  /// Answers every later message of this name, wherever it is sent, on the thread that delivers it.
  void respond(const std::string& messageName, Responder responder);

  std::vector<HostMessage> received() const;
  /// The `occurrence`-th message of this name that the host has been sent, waiting for it up to `timeout`.
  std::optional<HostMessage> waitForMessage(const std::string& messageName, std::chrono::milliseconds timeout = 10s,
                                            std::size_t occurrence = 1);
  /// Waits until no delivery is queued or running.
  bool drain(std::chrono::milliseconds timeout = 10s);

  std::vector<HostLogLine> logLines() const;
  /// Runs `hook` on each line the library logs, on the thread that logs it, after recording it. Null removes it.
  void onLog(std::function<void(const HostLogLine&)> hook);
  /// Forgets the messages, log lines, analytics events, identity requests and broker inboxes recorded so far, and the
  /// memory they held.
  void forgetRecords();
  bool logged(const std::string& text) const;

  // Preferences, by namespace and key.
  void setPreference(const std::string& nameSpace, const std::string& key, const std::string& value);
  std::optional<std::string> preference(const std::string& nameSpace, const std::string& key) const;
  /// What "GetLocalConfigXmlPath" answers.
  void setLocalConfigPath(std::string path);
  void setLocale(std::string locale);
  /// What "LocalizeData" answers for a string id; an id that no test gave is unknown ("<undefined/>").
  void setLocalizedString(const std::string& key, std::string text);
  /// The commands that the container UIs were sent, in order.
  std::vector<HostMessage> uiCommands() const;
  /// The requests that the tray-notification extension was sent, in order.
  std::vector<HostMessage> trayRequests() const;
  /// What the host core answers "IsOnline": "true" at first.
  void setOnline(bool online);
  /// A panel that the core names in its relationship data, loads and unloads; in the order added.
  void addPanel(HostPanel panel);
  /// The applet ids of the panels loaded and not unloaded since.
  std::vector<std::string> loadedPanels() const;
  /// What the core answers "GetCurrentApplicationVersion".
  void setApplicationVersion(std::string version);
  /// The instance ids of the views that exist, oldest first.
  std::vector<std::string> views() const;
  /// The payloads the analytics extension was sent, by message name.
  std::vector<HostMessage> analyticsEvents() const;

  /// How many host replies the library has released, and with pointers that the host handed out.
  int repliesReleased() const { return m_repliesReleased; }
  int strayReleases() const { return m_strayReleases; }

  /// The identity extension ("PallotWrapper_CoreExt").
  IdentityExtension& identity() { return *m_identity; }
  /// The command-centre broker, which takes every message of target type "CmdCtr".
  Broker& broker() { return *m_broker; }
  /// The elevation extension ("ElevationManager_CoreExt").
  ElevationExtension& elevation() { return *m_elevation; }
  /// The notification engine ("CaddoEngine").
  NotificationEngineExtension& notificationEngine() { return *m_notificationEngine; }

  /// A symbol of the library, or null.
  void* symbol(const char* name) const;

private:
  struct Library;

  static const char* sendFromLibrary(const MessageStruct* record, FreeReplyFn* freeOut);
  static bool releaseReply(const void* reply);
  static void logFromLibrary(int level, const char* module, const char* component, const char* arg4, const char* arg5,
                             const char* format, ...);

  std::string answer(const HostMessage& message);
  std::string answerExtension(const HostMessage& message);
  std::string answerPreferences(const HostMessage& message);
  std::string answerLocalization(const HostMessage& message);
  /// The core's panel messages and the panels' own answers; nullopt for a message that is neither.
  std::optional<std::string> answerPanels(const HostMessage& message);
  std::string answerViewHost(const HostMessage& message);
  std::string answerPage(const HostMessage& message);
  /// A message from the page of a view, delivered later.
  void deliverFromPage(std::string name, std::string xml, const std::string& source, const std::string& viewID);
  std::vector<HostMessage> receivedBy(std::initializer_list<std::string_view> targets) const;
  void enqueue(std::function<void()> delivery);
  void deliveryLoop();
  /// Runs a delivery of a thread of the host's own (its queue, an extension, the broker) unless finalize has begun,
  /// as a host must: it calls finalize only once no call of its own is under way. True when it ran.
  bool throughGate(const std::function<void()>& delivery);

  std::unique_ptr<Library> m_library;
  std::atomic<bool> m_initialized = false;  // a host may finalise on one thread and initialise on another

  mutable std::mutex m_mutex;  // guards what follows; never held while the library or a responder runs
  std::condition_variable m_changed;
  std::vector<HostMessage> m_received;
  std::vector<HostLogLine> m_log;
  std::function<void(const HostLogLine&)> m_logHook;
  std::map<std::string, Responder> m_responders;
  std::map<std::pair<std::string, std::string>, std::string> m_preferences;
  std::string m_localConfigPath;
  std::string m_locale = "en_US";
  std::map<std::string, std::string> m_localizedStrings;
  std::vector<HostPanel> m_panels;
  std::vector<std::string> m_loadedPanels;
  std::string m_applicationVersion = "5.3.1.470";
  bool m_online = true;
  std::vector<std::string> m_views;
  std::vector<HostMessage> m_analytics;
  std::map<const void*, std::size_t> m_outstanding;  // replies handed to the library
  std::deque<std::function<void()>> m_deliveries;
  bool m_delivering = false;
  bool m_stopping = false;

  std::mutex m_gateMutex;  // guards the two fields below; never held while the library runs
  std::condition_variable m_gateChanged;
  bool m_gateClosed = false;
  int m_deliveriesUnderWay = 0;

  std::unique_ptr<IdentityExtension> m_identity;  // delivers through send(); gone before the library
  std::atomic<int> m_repliesReleased = 0;
  std::atomic<int> m_strayReleases = 0;
  std::unique_ptr<Broker> m_broker;  // its threads deliver to the library; stopped before the library unloads
  std::unique_ptr<ElevationExtension> m_elevation;
  std::unique_ptr<NotificationEngineExtension> m_notificationEngine;
  std::unique_ptr<PushClientExtension> m_pushClient;
  std::thread m_deliveryThread;  // last: it runs on everything above
};

}  // namespace standins
