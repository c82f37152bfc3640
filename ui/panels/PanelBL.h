#pragma once

#include <map>
#include <string>

class MessageObject;

/// One panel applet of the container: a module of the host that carries the logic of a tab, or of a part of one
/// (a sub-panel). The library never calls a panel directly; it asks the host's core to load and unload it and talks
/// to it by synchronous messages addressed to its applet id, version and instance id.
///
/// No thread and no lock of its own: every operation runs on the caller's thread and blocks it for the panel's
/// reply. The panel manager owns every proxy and serialises loading and unloading.
class PanelBL {
public:
  /// Takes "id", "version" and "name" from `attributes`; a missing key is added, empty.
  explicit PanelBL(std::map<std::string, std::string>& attributes);
  PanelBL(const PanelBL&) = delete;
  PanelBL& operator=(const PanelBL&) = delete;

  /// Asks the host's core to load the panel: 0 when it answered with an instance id, else 1.
  int load();
  /// Asks the host's core to unload the panel. The loaded flag stays.
  void unload();
  /// Shows the panel's view, after the tab-visit analytics when `sendAnalytics` is set.
  void showView(bool ucVisit, bool sendAnalytics);
  void hideView();
  void shuttingDownSyncMessage();
  std::string getUniversalSettingsMenuData();
  /// The panel's own name for its tab, or one made from its applet id when it gives none.
  std::string getTabDisplayName();
  /// The panel's `menuItemList` wrapped in `PanelMenuItemList` with the panel's address; "" without one.
  std::string getMenuList();
  void processCommandLine(const std::string& xml);
  void goOffline();
  void goOnline();
  void signInComplete(const std::string& xml);
  /// The panel's `PanelPreferencesMetadata` wrapped in `PanelMetaData` with the panel's address; "" without one.
  std::string getPreferancesMetadata();
  void createPrefsView();
  void signingOut(std::string& xml);
  void signedOut();

  std::string getTabName() const { return m_tabName; }
  /// Applet id, version and instance id joined by "_".
  std::string getPanelIdentifier() const { return m_appletId + "_" + m_version + "_" + m_instanceId; }
  bool getIsLoaded() const { return m_isLoaded; }
  void setServerPanelLoadStatus(bool loaded) { m_isLoaded = loaded; }
  bool getHasPreference() const { return m_hasPreference; }
  void setHasPreference(bool hasPreference) { m_hasPreference = hasPreference; }

  const std::string& getAppletId() const { return m_appletId; }
  const std::string& getVersion() const { return m_version; }
  const std::string& getInstanceId() const { return m_instanceId; }
  const std::string& getParentName() const { return m_parentName; }
  void setParentName(std::string name) { m_parentName = std::move(name); }

private:
  /// A message addressed to the panel.
  MessageObject toPanel(const std::string& name, const std::string& body, bool mainThread) const;
  /// Through the gateway, with the library's identity as source.
  std::string sendStamped(const std::string& name, const std::string& body, bool mainThread);
  /// Straight to the host: no source, default flags.
  std::string sendPlain(const std::string& name, const std::string& body);
  /// "LoadApplet" and "UnloadApplet" to the host's core.
  std::string sendToCore(const std::string& name, bool withInstance, bool mainThread);
  /// The `<applet>` element of loading and unloading; its attributes are escaped.
  std::string appletElement() const;
  /// `root` holding the panel's address and the reply's root element when that is named `expectedRoot`; "" otherwise.
  std::string wrapReply(const std::string& reply, const char* root, const char* expectedRoot) const;

  std::string m_tabName;
  std::string m_settingsMenuData;
  bool m_isLoaded = false;
  bool m_hasPreference = false;
  std::string m_appletId;
  std::string m_instanceId;
  std::string m_version;
  std::string m_parentName;
};
