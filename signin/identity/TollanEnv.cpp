#include "signin/identity/TollanEnv.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace {

using Entries = TollanEnvTable::Entries;

/// The six values in the order DEV, QA1, QA2, STG, PRPROD, PROD.
Entries perEnvironment(const std::string& dev, const std::string& qa1, const std::string& qa2, const std::string& stg,
                       const std::string& prprod, const std::string& prod) {
  const std::string* values[] = {&dev, &qa1, &qa2, &stg, &prprod, &prod};
  Entries entries;
  for (std::size_t i = 0; i < std::size(TollanEnv::kEnvironments); ++i) {
    entries.emplace(TollanEnv::kEnvironments[i], *values[i]);
  }
  return entries;
}

Entries everywhere(const std::string& value) {
  return perEnvironment(value, value, value, value, value, value);
}

bool isEnvironment(const std::string& env) {
  return std::ranges::any_of(TollanEnv::kEnvironments, [&](const char* known) { return env == known; });
}

// Scope names of the desktop app: the base list, the QA addition and the production additions.
constexpr const char* kBaseScope =
    "openid,profile,email,offline_access,norvu_id,tessel.desktop,additional_info.account_type";
constexpr const char* kQaScope = ",tessel.preview";
constexpr const char* kFullScope = ",org.read,tidewell.sync,orrin.panels,avatar.read,tessel.push,account_service";

}  // namespace

TollanEnvTable::TollanEnvTable(Entries builtIn, Overrides overrides)
    : m_builtIn(std::move(builtIn)), m_overrides(overrides) {}

std::string TollanEnvTable::value(const std::string& env) const {
  if (!isEnvironment(env)) return "";
  if (m_overrides) {
    const auto settings = os::settings();
    const Entries& overrides = (*settings).*m_overrides;
    if (const auto found = overrides.find(env); found != overrides.end()) return found->second;
  }
  const auto found = m_builtIn.find(env);
  return found == m_builtIn.end() ? std::string() : found->second;
}

Entries TollanEnvTable::entries() const {
  Entries all;
  for (const char* env : TollanEnv::kEnvironments) all.emplace(env, value(env));
  return all;
}

const char* const TollanEnv::kEnvironments[6] = {"DEV", "QA1", "QA2", "STG", "PRPROD", "PROD"};

Entries TollanEnv::create_client_id_map() {
  return perEnvironment("Xkluqwna_m9_0", "Xkluqwna_m9_0", "Jwbiiupu_p4_9", "Grkpnvhy_y1_4", "Aoyevso_Yvxwq",
                        "Grkpnvhy_y1_4");
}

Entries TollanEnv::create_client_secret_map() {
  return perEnvironment("6f1c2a90-3d4b-4e8f-9a1b-2c3d4e5f6a01", "6f1c2a90-3d4b-4e8f-9a1b-2c3d4e5f6a02",
                        "6f1c2a90-3d4b-4e8f-9a1b-2c3d4e5f6a03", "6f1c2a90-3d4b-4e8f-9a1b-2c3d4e5f6a04",
                        "6f1c2a90-3d4b-4e8f-9a1b-2c3d4e5f6a05", "6f1c2a90-3d4b-4e8f-9a1b-2c3d4e5f6a06");
}

Entries TollanEnv::create_delegated_client_id_map() {
  return everywhere("PxtjsjygCaa_b2_7");
}

Entries TollanEnv::create_delegated_client_secret_map() {
  const std::string test = "0b9e7d21-5c6a-4f3e-8d2c-1a0b9c8d7e01";
  return perEnvironment(test, test, test, test, test, "0b9e7d21-5c6a-4f3e-8d2c-1a0b9c8d7e02");
}

Entries TollanEnv::create_redirect_uri_map() {
  return everywhere("https://setup.norvu.invalid");
}

Entries TollanEnv::create_scope_map() {
  const std::string base = kBaseScope;
  const std::string qa = base + kQaScope;
  const std::string full = qa + kFullScope;
  return perEnvironment(base, qa, qa, full, base, full);
}

Entries TollanEnv::create_idp_server_map() {
  return perEnvironment("idp-dev.invalid", "idp-qa1.invalid", "idp-qa2.invalid", "idp-stage.invalid",
                        "idp-prprod.invalid", "idp.invalid");
}

Entries TollanEnv::create_tollan_server_map() {
  return perEnvironment("identity-dev.invalid", "identity-qa1.invalid", "identity-qa2.invalid",
                        "identity-stage.invalid", "identity-prprod.invalid", "identity.invalid");
}

Entries TollanEnv::create_delegated_server_map() {
  return perEnvironment("delegation-dev.invalid", "delegation-dev.invalid", "delegation-dev.invalid",
                        "delegation-stage.invalid", "delegation-stage.invalid", "delegation.invalid");
}

Entries TollanEnv::create_sarvo_server_map() {
  return perEnvironment("sarvo-dev.invalid", "sarvo-dev.invalid", "sarvo-qa2.invalid", "sarvo-stage.invalid",
                        "sarvo-prprod.invalid", "sarvo.invalid");
}

Entries TollanEnv::create_norvu_server_map() {
  return perEnvironment("norvu.invalid", "norvu.invalid", "norvu.invalid", "stage.norvu.invalid",
                        "prprod-test.norvu.invalid", "norvu.invalid");
}

Entries TollanEnv::create_user_credential_uri_map() {
  const std::string production = "https://credentials.invalid/tollan/norvuid";
  return perEnvironment("https://identity-dev.invalid/tollan/norvuid", "https://identity-qa1.invalid/tollan/norvuid",
                        "https://identity-qa2.invalid/tollan/norvuid", "https://identity-stage.invalid/tollan/norvuid",
                        production, production);
}

const TollanEnvTable TollanEnv::m_client_id{create_client_id_map(), &os::Settings::identityClientIds};
const TollanEnvTable TollanEnv::m_client_secret{create_client_secret_map(), &os::Settings::identityClientSecrets};
const TollanEnvTable TollanEnv::m_delegated_client_id{create_delegated_client_id_map(),
                                                      &os::Settings::delegatedClientIds};
const TollanEnvTable TollanEnv::m_delegated_client_secret{create_delegated_client_secret_map(),
                                                          &os::Settings::delegatedClientSecrets};
const TollanEnvTable TollanEnv::m_redirect_uri{create_redirect_uri_map(), &os::Settings::identityRedirectUris};
const TollanEnvTable TollanEnv::m_scope{create_scope_map(), nullptr};
const TollanEnvTable TollanEnv::m_idp_server{create_idp_server_map(), &os::Settings::identityProviderHosts};
const TollanEnvTable TollanEnv::m_tollan_server{create_tollan_server_map(), &os::Settings::identityServiceHosts};
const TollanEnvTable TollanEnv::m_delegated_server{create_delegated_server_map(), &os::Settings::delegatedSignInHosts};
const TollanEnvTable TollanEnv::m_sarvo_server{create_sarvo_server_map(), &os::Settings::sarvoServiceHosts};
const TollanEnvTable TollanEnv::m_norvu_server{create_norvu_server_map(), &os::Settings::makerWebDomains};
const TollanEnvTable TollanEnv::m_user_credential_uri{create_user_credential_uri_map(),
                                                      &os::Settings::userCredentialUris};

const std::string TollanEnv::endpointAuthorize = "/tollan/authorize/v1";
const std::string TollanEnv::endpointDelegated = "/quesk/delegation/browser/v1/urls";
const std::string TollanEnv::endpointToken = "/tollan/token/v1";
const std::string TollanEnv::endpointEEP = "/tollan/login/v1/device";
const std::string TollanEnv::endpointUpdateProfile = "/tollan/update_profile";
const std::string TollanEnv::endpointJumpToken = "/tollan/jumptoken/v1";
const std::string TollanEnv::endpointOrganizations = "/tollan/organizations/v2";
