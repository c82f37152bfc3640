#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/threads/Guarded.h"
#include "ui/panels/PanelBL.h"
#include "ui/panels/PanelLock.h"

/// One relationship element of the host's panel data.
struct ChildPanel {
  std::string id;  // name + "_" + type
  std::string name;
  std::string type;
  std::string version;
  std::string relativeId;  // relativeName + "_" + relativeType
  std::string relativeName;
  std::string relativeType;
  std::string relativeVersion;
  std::int32_t relativeOrder = 0;
};

/// The container's panels: learns from the host which panels exist and how they hang together, loads the top-level
/// ones through the host's core, keeps them in tab order and routes messages, votes and the sign-in fan-out to them.
///
/// Any thread may call it. Loading and unloading hold `m_panelLock` over their exchanges with the host. The two
/// lists sit behind `m_listsMutex`, a leaf: routing copies the proxies it needs under it and sends with no lock held,
/// so an unload may drop the lists while a broadcast is still talking to a panel it holds. The relation cache has a
/// leaf mutex of its own; its entries are only added and never change.
class PanelsBLManager {
public:
  using Panel = std::shared_ptr<PanelBL>;

  PanelsBLManager();
  ~PanelsBLManager();
  PanelsBLManager(const PanelsBLManager&) = delete;
  PanelsBLManager& operator=(const PanelsBLManager&) = delete;

  // The tree
  /// Asks the host for the panel relationships, then creates and loads the top-level panels and their sub-panels.
  void loadPanels();
  /// The relative of a panel under a relation, from the cache or asked of the core; "" when the core names none.
  const std::string& getPanelRelation(const std::string& panelId, const char* version, const char* relation);
  /// The tab index of a panel, climbing its relations when `climb` is set; -1 when it belongs to no tab.
  int getTabIndex(const std::string& panelId, const char* version, bool climb);

  // Routing
  // `enableLog` false asks the host not to log a message whose data holds a token or a password.
  void sendMessageToPanels(const std::string& name, const std::string& data, bool isAsync, bool enableLog = true);
  void broadCastMessageToPanels(const std::string& name, const std::string& data, bool isAsync);
  /// The host's core first, then the panels.
  void broadCastMessageToAllComponents(const std::string& name, const std::string& data, bool isAsync,
                                       bool enableLog = true);
  /// Straight through the host, without a source; the host's reply.
  std::string sendMessageToPanel(PanelBL* panel, const std::string& name, const std::string& data, bool isAsync,
                                 bool enableLog = true);
  /// To the tab whose applet id is `panelId`; nothing when no tab has it.
  void sendMessageToPanel(const std::string& name, const std::string& panelId, const std::string& data, bool isAsync);
  /// "BroadcastData" to the page in the main web view.
  void sendMessageToJS(const std::string& name, const std::string& data, bool enableLog = true);
  /// The body of "BroadcastData": the name, and the data as an element when it is XML, else as text.
  static std::string broadcastData(const std::string& name, const std::string& data);
  void sendCommandLineToPanels(const std::string& xml);
  void sendCommandLineToCore(const std::string& xml);
  /// False when a panel refuses the quit.
  bool shouldQuit();
  bool shouldSelfUpdate();
  void freezePanels();
  void unFreezePanels();
  /// "ShuttingDown" to the panels, then to the core with the extensions that stay; always true.
  bool sendShuttingDownMessageToAllComponents(const std::vector<std::string>& exemptions);
  /// Unloads the loaded proxies, last first, and drops them all.
  void unloadPanels();
  /// Gives up the panel lock for the host's corruption dialog.
  void cleanUp();
  /// Asks each tab in turn; false at the first refusal.
  bool handlePanelsRequestResponse(const std::string& name, const std::string& data, const std::string& query);
  /// False only when `reply` is XML whose text at `query` is `expected`.
  static bool handlePanelResponse(const std::string& reply, const std::string& query, const std::string& expected);

  // Sign-in fan-out; the bodies carry the proxy password and the profile, which are never logged.
  void signingOut();
  void signedOut();
  void signInComplete(bool foundToken, const std::string& proxyUser, const std::string& proxyPassword);

  // Sign-in views
  void createTollanView(const std::string& url, const std::string& delegatedUrl);
  void createType3TollanView(const std::string& parentView, const std::string& url);
  void showTollanView();
  void hideTollanView();
  void showType3TollanView();
  void hideType3TollanView();

  // Preference windows
  std::string CreateGeneralPrefsMetaData();
  void createPrefsWindow(std::string& panelsMetadata);
  void createGeneralPrefsView(const std::string& xml);
  void ProcessFonts();
  void showPrefsWindow();

  // Tabs and window commands
  /// "ShowTabSilently" with every "BL" made "UI".
  void showTab(std::string tabRequest);
  void showTabSilently(std::string tabRequest);
  /// "ShowTabSilently" with the request unchanged.
  void switchTab(const std::string& tabRequest);
  void routeToPath(std::string path);
  std::string addTab(const std::string& panelName, void* panelContext);
  void ShowTabWithIndex(int index);
  std::string quit(const std::string& xml);
  std::string clickURButton();
  std::string clickBackButton();
  void showPanelMenuBar();
  void hidePanelMenuBar();
  void openHelpLink();
  void openAsWindow();
  void showWindow();
  std::string getOSLocale();
  std::string getNetworkPreferences();
  std::string onNetworkPreferencesResponse(const std::string& xml);
  /// One menu string per proxy, in list order, empty ones included.
  std::vector<std::string> GetMenuListFromAllPanels();
  /// The preferences extension's reply to "GetValue", unparsed.
  std::string getPreference(const std::string& appID, const std::string& key, const std::string& defaultValue,
                            bool global);
  std::string sendSyncMessageToPrefManager(const std::string& name, const std::string& xml);

  /// Copies of the lists.
  std::vector<Panel> tabPanels() const;
  std::vector<Panel> allPanels() const;

private:
  mutable std::mutex m_listsMutex;  // a leaf: guards the two lists, never held across a send
  std::vector<Panel> m_tabPanels;   // loaded top-level panels in ascending relative order
  std::vector<Panel> m_allPanels;   // each loaded top-level panel, followed by its sub-panels
  /// Relation to panel id to relative name.
  Guarded<std::map<std::string, std::map<std::string, std::string>>> m_relationCache;
  const std::set<std::string> m_jsExcludedMessages;
  PanelLock m_panelLock;
};

/// Creates the sub-panels of one loaded top-level panel, in relative order, and appends them to `panels`; spreads the
/// hidden state of every child record's parent to the record.
void addSubChildPanels(std::string& parentId, std::string& parentType, std::string& parentVersion,
                       std::vector<ChildPanel>& children, std::vector<PanelsBLManager::Panel>& panels);
