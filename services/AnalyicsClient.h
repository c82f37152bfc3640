#pragma once

#include <map>
#include <string>
#include <vector>

class BaseContext;

/// Sends analytics events to the host's analytics extension: each event once in its event form and once in its
/// ingest form. A caller makes one on its stack, uses it and drops it. It takes no lock; any thread may use its own.
class AnalyicsClient {
public:
  /// Values that some events carry besides their attributes; each event reads only its own.
  struct AnalyticsMoreInfo {
    std::string errorCode;  // also the sign-out reason
    std::string errorType;
    std::string syncAction;
    std::string actionTriggeredFrom;
    std::string signInActionTaken;
    std::string actionAtUpdatePrompt;
    std::string installMode;
    std::string productId;
    std::string runnelVersion;
    std::string versionDownloading;
    std::string versionOnMachine;
  };

  using Attributes = std::map<std::string, std::string>;

  explicit AnalyicsClient(BaseContext* context) : m_context(context) {}

  void sendMessageToOskel(const std::string& message, const std::string& payload, bool sync);
  /// `attributes` may be null. `sync` is false for every event of the library.
  void trackEvent(const std::string& eventName, const AnalyticsMoreInfo& moreInfo, const Attributes* attributes,
                  const std::string& userGuid, const std::string& subCode, bool sync);
  /// Sends nothing without `attributes`.
  void trackIngestEvent(const Attributes* attributes, const std::string& projectName);
  void saveNetworkPrefs(const std::string& networkPrefsXml);
  /// The payload carries proxy credentials: it goes out unlogged.
  void updateProxyCredentials(const std::string& message, const std::string& payload);
  void setRunnelWorkflowID(const std::string& workflowId);
  void setRunnelInstallerWorkflowID(const std::string& workflowId);
  void setOrrinVersion(const std::string& version);

  // The names of the events that several components raise. Three differ from their own names.
  static constexpr const char* TESSEL_DESKTOPAPP_LAUNCH = "TESSEL_DESKTOPAPP_LAUNCH";
  static constexpr const char* TESSEL_HEADLESS_LAUNCH = "TESSEL_HEADLESS_BROM_LAUNCH";
  static constexpr const char* TESSEL_SIGN_IN_PROMPT = "TESSEL_SIGN_IN_PROMPT";
  static constexpr const char* TESSEL_SIGN_IN_ACTION = "TESSEL_SIGN_IN_ACTION";
  static constexpr const char* TESSEL_SIGN_IN_LOADED = "TESSEL_SIGN_IN_LOADED";
  static constexpr const char* TESSEL_SIGN_IN_COMPLETE = "TESSEL_SIGN_IN_COMPLETE";
  static constexpr const char* TESSEL_DELEGATED_SIGN_IN = "TESSEL_DELEGATED_SIGN_IN";
  static constexpr const char* TESSEL_WICKET_ERROR = "TESSEL_WICKET_ERROR";
  static constexpr const char* TESSEL_EULA_PROMPT = "TESSEL_EULA_PROMPT";
  static constexpr const char* TESSEL_EULA_ACCEPT = "TESSEL_EULA_ACCEPT";
  static constexpr const char* TESSEL_EULA_DECLINE = "TESSEL_EULA_DECLINE";
  static constexpr const char* TESSEL_HOME_VISIT = "TESSEL_HOME_VISIT";
  static constexpr const char* TESSEL_APPS_VISIT = "TESSEL_APPS_VISIT";
  static constexpr const char* TESSEL_FILES_VISIT = "TESSEL_FILES_VISIT";
  static constexpr const char* TESSEL_FONTS_VISIT = "TESSEL_FONTS_VISIT";
  static constexpr const char* TESSEL_ASSETS_VISIT = "TESSEL_ASSETS_VISIT";
  static constexpr const char* TESSEL_GALLETA_VISIT = "TESSEL_GALLETA_VISIT";
  static constexpr const char* TESSEL_MARKET_VISIT = "TESSEL_MARKET_VISIT";
  static constexpr const char* TESSEL_VORSA_VISIT = "TESSEL_VORSA_VISIT";
  static constexpr const char* TESSEL_UC_VISITS = "TESSEL_UC_VISITS";
  static constexpr const char* TESSEL_SIGN_OUT = "TESSEL_SIGN_OUT";
  static constexpr const char* TESSEL_QUIT = "TESSEL_QUIT";
  static constexpr const char* TESSEL_MKT_CONTEXT = "TESSEL_MKT_CONTEXT";
  static constexpr const char* TESSEL_SYNC_ACTION_AND_STATE = "TESSEL_SYNC_ACTION_AND_STATE";
  static constexpr const char* TESSEL_BOOTSTRAP_SELF_UPDATE_ACTION = "TESSEL_BOOTSTRAP_SELF_UPDATE_ACTION";
  static constexpr const char* TESSEL_SELF_UPDATE_INIT_START = "TESSEL_BOOTSTRAP_INIT_START";
  static constexpr const char* TESSEL_SELF_UPDATE_INIT_FAILURE = "TESSEL_BOOTSTRAP_INIT_FATAL_ERROR";
  static constexpr const char* TESSEL_UNAVOIDABLENOTICE_ACTION = "TESSEL_UNAVOIDABLENOTICE_ACTION";
  static constexpr const char* TESSEL_UPDATE_TARNBYSYNC_TIMEDOUT = "TESSEL_UPDATE_TARNBYSYNC_TIMEDOUT";
  static constexpr const char* TESSEL_UPDATE_TARNBYINIT_FAILED = "TESSEL_UPDATE_TARNBYINIT_FAILED";
  static constexpr const char* TESSEL_UPDATE_TARNBYSYNC_BROM_TIMEDOUT = "TESSEL_UPDATE_TARNBYSYNC_BROM_TIMEDOUT";
  static constexpr const char* TESSEL_UPDATE_TARNBYFEATURE_FALLBACK = "TESSEL_UPDATE_TARNBYFEATURE_FALLBACK";
  static constexpr const char* TESSEL_TARNBY_EVENT_PROXY_AUTH_FAILED = "TESSEL_TARNBY_EVENT_PROXY_AUTH_FAILED";
  static constexpr const char* TESSEL_EFFICIENCY_STATUS = "TESSEL_EFFICIENCY_STATUS";
  static constexpr const char* TESSEL_SELF_UPDATE_DISABLED = "TESSEL_SELF_UPDATE_DISABLED";

  /// The sub code of an event that has none.
  static constexpr const char* NULL_SUB_CODE = "NULL_SUB_CODE";

private:
  struct EventAttributes;
  static const std::vector<EventAttributes>& eventAttributes();

  enum class Secrecy { Public, Credentials };
  void send(const std::string& message, const std::string& payload, bool sync, Secrecy secrecy);
  bool foundToken() const;

  BaseContext* m_context;  // not owned
  std::string m_productId;
};
