#pragma once

class DeepLinkWorkflowData;

/// Sends the desktop app's web UI to a path, or starts the app with that path. Stateless; runs on the workflow's
/// executor thread.
class RouteToPathHandler {
public:
  /// A `DeepLinkErrorType`: none, invalid data for a missing path, or app launch failed.
  static int execute(DeepLinkWorkflowData& data);
};
