#pragma once

#include <string>
#include <vector>

class ExternalGateway;

/// The client of the host's elevation extension, which runs what needs more rights than the library has. Each request
/// is one message on the caller's thread; the synchronous ones block it until the extension answers. No mutable
/// state, no lock.
class ElevationManagerClient {
public:
  explicit ElevationManagerClient(ExternalGateway* gateway) : m_gateway(gateway) {}

  /// The extension's reply as it comes; the caller reads it.
  std::string CreateElevatedProcess(const std::string& execPath, const std::vector<std::string>& arguments,
                                    bool waitForFinish, bool shouldShowPrompt, const std::string& overrideSelfService);
  std::string launchStarloomHelper(bool shouldShowPrompt, const std::string& overrideSelfService);
  std::string isStarloomHelperRunning();
  /// Starts the self-update launcher through the update service; the host's immediate reply.
  std::string createElevatedProcessViaService(std::vector<std::string>& arguments, bool waitForFinish);
  /// The number of running instances, or -1 when the extension does not answer with a success.
  int getProcessInstancesCount(const std::string& processName, const std::string& execPath, bool shouldShowPrompt,
                               const std::string& overrideSelfService);

  // This platform has no separate update service: to the callers it is always there and running.
  bool isNorvuUpdateServiceRunning() { return true; }
  std::string startNorvuUpdateService();
  std::string establishIPCWithService(bool);
  std::string stopNorvuUpdateService() { return ""; }

private:
  std::string sendSync(const std::string& message, const std::string& payload);

  ExternalGateway* m_gateway;  // not owned; outlives the client
};
