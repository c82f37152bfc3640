#pragma once

class DeepLinkWorkflowData;

/// Brings one of the three top-level panels to the front. Stateless; runs on the workflow's executor thread.
class PanelSwitchHandler {
public:
  /// A `DeepLinkErrorType`: none, or invalid data for a missing or unknown panel id.
  static int execute(DeepLinkWorkflowData& data);
};
