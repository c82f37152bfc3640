#pragma once

#include <string>

class DeepLinkWorkflowData;

/// The open-document step: checks the parameters and the download URL, makes sure the required app is installed,
/// downloads the document into a private temporary folder while the UI shows its progress, and opens it. Stateless;
/// `execute` runs on the workflow's executor thread, `updateProgressOnUI` also on message threads.
class OpenDocumentHandler {
public:
  /// A `DeepLinkErrorType`.
  static int execute(DeepLinkWorkflowData& data);
  /// Whether the allow list of document URLs admits `url`: by a plain prefix, or by a prefix and a domain with any
  /// of its subdomains. The URL's real host is compared, never a look-alike.
  static bool isURLAllowed(const std::string& url);
  /// The first installed entry of the product at `minVersion` or above, its version and platform into the outputs.
  static bool isProductInstalled(const std::string& sapCode, const std::string& minVersion, std::string& version,
                                 std::string& platform);
  static bool downloadDocument(const DeepLinkWorkflowData& data, const std::string& url, std::string& localPath);
  /// False only for a workflow that is not an open-document workflow.
  static bool updateProgressOnUI(const DeepLinkWorkflowData& data, int progress, bool remove, bool forceShow);
  /// False asks the download to stop.
  static bool downloadDocumentProgressCallback(int percent, const void* data);
};
