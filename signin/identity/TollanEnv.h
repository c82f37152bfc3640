#pragma once

#include <map>
#include <string>

#include "os/Settings.h"

/// One value per identity-service environment. The built-in values are the build's; a setting may replace the value
/// of any of the six environments. A key that is not one of them has no value: lookups give the empty text.
/// Read-only once built; any thread may read it.
class TollanEnvTable {
public:
  using Entries = std::map<std::string, std::string>;
  /// The setting whose entries replace built-in values, or null for a table that only the build fills.
  using Overrides = Entries os::Settings::*;

  TollanEnvTable(Entries builtIn, Overrides overrides);

  /// The value of `env`, compared exactly; "" for a key that is not one of the six.
  std::string value(const std::string& env) const;
  /// All six, as the settings in force give them.
  Entries entries() const;
  /// For callers that look values up in a map of their own.
  operator Entries() const { return entries(); }  // NOLINT(google-explicit-constructor)

private:
  Entries m_builtIn;
  Overrides m_overrides;
};

/// What the library knows of each deployment environment of the identity service: client credentials, scope lists,
/// hosts and the fixed endpoint paths. Index every table with the context's current environment key.
class TollanEnv {
public:
  /// The six environment keys, in the order the tables list them.
  static const char* const kEnvironments[6];

  static const TollanEnvTable m_client_id;
  static const TollanEnvTable m_client_secret;  // never logged or shown
  static const TollanEnvTable m_delegated_client_id;
  static const TollanEnvTable m_delegated_client_secret;  // never logged or shown
  static const TollanEnvTable m_redirect_uri;
  static const TollanEnvTable m_scope;  // comma-separated, no blanks
  static const TollanEnvTable m_idp_server;
  static const TollanEnvTable m_tollan_server;
  static const TollanEnvTable m_delegated_server;
  static const TollanEnvTable m_sarvo_server;
  static const TollanEnvTable m_norvu_server;
  static const TollanEnvTable m_user_credential_uri;

  static const std::string endpointAuthorize;
  static const std::string endpointDelegated;
  static const std::string endpointToken;
  static const std::string endpointEEP;
  static const std::string endpointUpdateProfile;
  static const std::string endpointJumpToken;
  static const std::string endpointOrganizations;

  static TollanEnvTable::Entries create_client_id_map();
  static TollanEnvTable::Entries create_client_secret_map();
  static TollanEnvTable::Entries create_delegated_client_id_map();
  static TollanEnvTable::Entries create_delegated_client_secret_map();
  static TollanEnvTable::Entries create_redirect_uri_map();
  static TollanEnvTable::Entries create_scope_map();
  static TollanEnvTable::Entries create_idp_server_map();
  static TollanEnvTable::Entries create_tollan_server_map();
  static TollanEnvTable::Entries create_delegated_server_map();
  static TollanEnvTable::Entries create_sarvo_server_map();
  static TollanEnvTable::Entries create_norvu_server_map();
  static TollanEnvTable::Entries create_user_credential_uri_map();
};
