#pragma once

#include <atomic>
#include <string>

class ApplicationContext;

/// The library's side of the web-activity connection: asks the host's web-activity client to connect on behalf of
/// the signed-in user and to disconnect again, and reports each step of a detect workflow as an analytics event.
///
/// Any thread may call it: the detect listeners connect and report from their own threads, sign-out and feature data
/// disconnect from theirs. The one field is atomic.
class VantleClientManager {
public:
  /// 0 is no workflow as the stored value, and any workflow as the argument of `disconnect`.
  enum workflowID { NO_WORKFLOW = 0, V1_WORKFLOW = 1, V2_WORKFLOW = 2 };

  explicit VantleClientManager(ApplicationContext* context) : m_context(context) {}

  /// Asks the web-activity client to connect; for workflow 2 `deviceId` is the page's channel id, for workflow 1 the
  /// device's registration GUID is sent. Always true: the library reads no answer.
  bool connect(const std::string& vantleUrl, workflowID workflow, const std::string& deviceId);
  /// Asks it to disconnect, when `workflow` is 0 or the current one. Always true.
  bool disconnect(workflowID workflow);
  /// One "TESSEL_VANTLE_SERVICE_CONNECTION_STATE" event; the reason and code are left out when empty or 0.
  int sendStateEvent(const std::string& currState, workflowID workflow, const std::string& reasonCode = "",
                     int errorCode = 0);

  workflowID currentWorkflow() const { return m_currentWorkflow.load(); }

private:
  ApplicationContext* const m_context;
  std::atomic<workflowID> m_currentWorkflow = NO_WORKFLOW;
};
