#pragma once

#include <map>
#include <mutex>
#include <string>

#include "core/PrefsManagerClientInfo.h"

class ExternalGatewayBase;

/// The client of one namespace of the host's preferences extension, and the holder of the container's local
/// configuration, which it reads once through that extension.
///
/// Any thread may call it. Every request is synchronous and goes out on the caller's thread. The configuration is
/// guarded by a leaf mutex, never held across a send.
class PrefsManagerWrapper {
public:
  using Properties = std::map<std::string, std::string>;

  /// Keeps the gateway, which must outlive the wrapper.
  PrefsManagerWrapper(ExternalGatewayBase* gateway, PrefsManagerClientInfo& info);

  // Preference values. An empty reply counts as an empty value, and as a failure to change one.
  bool getValue(const std::string& key, const std::string& defaultValue, std::string& value, bool global);
  /// True exactly when the extension answers "Success"; so for the two below.
  bool setValue(const std::string& key, const std::string& value, bool persist, bool global);
  bool clearValue(const std::string& key, bool global);
  bool save(bool flag);
  /// Whatever the extension answers.
  bool clearPrefCache(bool global);
  /// The extension's answer: a document whose `output` names the local configuration file.
  bool getTESSELConfigXmlPath(std::string& reply);
  void sendMessageFromClient(const std::string& message, const std::string& xml, std::string& reply);

  // The local configuration.
  /// Reads the file that the extension names; false, changing nothing, when there is none or it does not parse.
  bool initLocalConfig();
  std::string getNamespaceProperty(const std::string& namespaceName, const std::string& key, const char* defaultValue);
  /// `url` with the first host redirection that applies to it, or unchanged.
  std::string getRedirectionUrl(const std::string& url);
  /// The file's whole text, "" before it was read.
  std::string getLocalConfigXmlString();

  /// The text up to the first ":" or "/" and the two characters after it; "http://" without either.
  static std::string getProtocolFromURL(const std::string& url);
  /// What follows that, up to the next "/".
  static std::string getHostNameWithPortFromURL(const std::string& url);

private:
  ExternalGatewayBase* m_gateway;  // not owned
  const PrefsManagerClientInfo m_clientInfo;

  mutable std::mutex m_configMutex;  // guards the three below
  std::map<std::string, std::string> m_hostRedirections;
  std::map<std::string, Properties> m_namespaceProperties;
  std::string m_localConfigXml;
};
