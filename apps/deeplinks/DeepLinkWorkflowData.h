#pragma once

#include <atomic>
#include <map>
#include <string>

/// Which handler carries out a workflow, from its "workflow" parameter.
enum DeepLinkWorkflowType : int {
  WORKFLOW_TYPE_NONE = 0,
  WORKFLOW_TYPE_INSTALL_LAUNCH = 1,
  WORKFLOW_TYPE_SWITCH_PANEL = 2,
  WORKFLOW_TYPE_ROUTE_TO_PATH = 3,
  WORKFLOW_TYPE_OPEN_DOCUMENT = 4,
};

/// The result of a deep-link step and the error of a workflow.
enum DeepLinkErrorType : int {
  DEEPLINK_ERROR_NONE = 0,
  DEEPLINK_ERROR_EXECUTION_FAILED = 1,
  DEEPLINK_ERROR_USER_CANCELLED = 2,
  DEEPLINK_ERROR_FETCH_DATA_FAILED = 3,
  DEEPLINK_ERROR_NOT_APPLICABLE = 4,
  DEEPLINK_ERROR_INVALID_DATA = 5,
  DEEPLINK_ERROR_NOT_SUPPORTED = 6,
  DEEPLINK_ERROR_RESTRICTED_WORKFLOW = 7,
  DEEPLINK_ERROR_APPS_PANEL_HIDDEN = 8,
  DEEPLINK_ERROR_APP_NOT_INSTALLED = 9,
  DEEPLINK_ERROR_APP_LAUNCH_FAILED = 10,
  DEEPLINK_ERROR_DOC_DOWNLOAD_FAILED = 11,
};

/// The text that the failure analytics carry for an error; "executionFailed" for a value without one of its own.
std::string deepLinkErrorCodeText(int errorType);

/// The parameters of one deep-link workflow, filled from a URL, an XML document, a campaign key or the
/// personalisation service's answer. A plain value: one thread fills it before it is handed on, and whoever keeps
/// a copy guards it. Only `m_isCancelled` may be written while another thread reads the record.
class DeepLinkWorkflowData {
public:
  DeepLinkWorkflowData() = default;
  DeepLinkWorkflowData(const DeepLinkWorkflowData& other) { *this = other; }
  DeepLinkWorkflowData& operator=(const DeepLinkWorkflowData& other);

  /// "" when there is no such parameter.
  std::string getWorkflowParam(const std::string& key) const;
  /// The "workflow" parameter; adds it, empty, when it is missing.
  std::string getWorkflowType();

  bool populateWorkflowDataFromURL(const std::string& url);
  /// The root's child elements become the parameters; the root's name does not matter.
  bool populateWorkflowDataFromXML(const std::string& xml);
  /// Always true; the parameters come later, from the personalisation service.
  bool populateWorkflowDataForCampaignKey(const std::string& campaignKey,
                                          std::map<std::string, std::string>& analyticsParams);
  /// `isValid` false: the campaign has nothing for this surface.
  bool populateWorkflowDataFromMerrowResponse(const std::string& response, bool& isValid);
  /// Takes the entries whose key begins with "context" as analytics fields.
  void populateAdditionalAnalyticsParams(const std::map<std::string, std::string>& params);
  /// Rebuilds the identifier and sets the type; false, with the type unchanged, for an unsupported workflow.
  bool determineWorkflowType();

  std::map<std::string, std::string> m_workflowParams;
  int m_workflowType = WORKFLOW_TYPE_NONE;
  std::string m_workflowId = "UNKNOWN";
  std::string m_campaignKey;
  /// Set when the user cancels the document download; the download's progress callback reads it on another thread.
  std::atomic<bool> m_isCancelled = false;
  /// Given by the command line's workflow argument: only a panel switch, a route or a document may run.
  bool m_isRestricted = false;
  std::map<std::string, std::string> m_additionalAnalyticsParams;
};
