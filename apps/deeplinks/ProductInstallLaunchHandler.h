#pragma once

class DeepLinkWorkflowData;

/// The install or launch step: brings the Apps panel forward and asks its applet to run the product campaign,
/// which installs or launches the app. Stateless; runs on the workflow's executor thread.
class ProductInstallLaunchHandler {
public:
  /// A `DeepLinkErrorType`: none, invalid data (no product code) or apps panel hidden. Does not wait for the install.
  static int execute(DeepLinkWorkflowData& data);
};
