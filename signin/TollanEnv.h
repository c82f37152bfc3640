#pragma once

#include <map>
#include <string>

/// Per-environment identity-service settings.
// PENDING: the environments and their settings
struct TollanEnv {
  /// Environment name to the identity client id.
  static inline const std::map<std::string, std::string> m_client_id{};
  /// Environment name to its comma-separated scope list.
  static inline const std::map<std::string, std::string> m_scope{};
};
