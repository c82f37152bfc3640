#include "platform/strings/StringUtils.h"
#include "signin/TollanEnv.h"
#include "tests/support/RootTest.h"

namespace {

class TollanEnvTest : public RootTest {};

std::size_t names(const std::string& scope) {
  std::vector<std::string> parts;
  StringUtils::SplitStrings(parts, scope, ",");
  return parts.size();
}

TEST_F(TollanEnvTest, EachEnvironmentHasItsValuesAndAnUnknownKeyHasNone) {
  EXPECT_EQ(TollanEnv::m_client_id.value("PROD"), "Grkpnvhy_y1_4");
  EXPECT_EQ(TollanEnv::m_client_id.value("STG"), "Grkpnvhy_y1_4");
  EXPECT_EQ(TollanEnv::m_client_id.value("DEV"), TollanEnv::m_client_id.value("QA1"));
  EXPECT_EQ(TollanEnv::m_client_id.value("PRPROD"), "Aoyevso_Yvxwq");
  for (const std::string env : {"prod", "", "PROD ", "TEST"}) {
    EXPECT_EQ(TollanEnv::m_client_id.value(env), "") << env;
    EXPECT_EQ(TollanEnv::m_tollan_server.value(env), "") << env;
  }

  for (const auto& [env, count] :
       {std::pair{"DEV", 7u}, {"PRPROD", 7u}, {"QA1", 8u}, {"QA2", 8u}, {"STG", 14u}, {"PROD", 14u}}) {
    const std::string scope = TollanEnv::m_scope.value(env);
    EXPECT_EQ(names(scope), count) << env;
    EXPECT_EQ(scope.find(' '), std::string::npos) << env;
  }

  const std::string shared = TollanEnv::m_delegated_client_secret.value("DEV");
  for (const char* env : {"QA1", "QA2", "STG", "PRPROD"})
    EXPECT_EQ(TollanEnv::m_delegated_client_secret.value(env), shared);
  EXPECT_NE(TollanEnv::m_delegated_client_secret.value("PROD"), shared);
  EXPECT_EQ(TollanEnv::m_client_secret.entries().size(), 6u);
  std::set<std::string> secrets;
  for (const auto& [env, secret] : TollanEnv::m_client_secret.entries()) {
    EXPECT_EQ(secret.size(), 36u) << env;
    secrets.insert(secret);
  }
  EXPECT_EQ(secrets.size(), 6u);
  EXPECT_EQ(TollanEnv::endpointToken, "/tollan/token/v1");
}

TEST_F(TollanEnvTest, SettingsReplaceTheBuildsValuesOfTheEnvironmentsTheyName) {
  sandbox.setSettingJson("identityServiceHosts", R"({"STG": "127.0.0.1:8443", "LOCAL": "elsewhere"})");
  sandbox.setSettingJson("delegatedClientSecrets", R"({"PROD": "11111111-2222-3333-4444-555555555555"})");
  EXPECT_EQ(TollanEnv::m_tollan_server.value("STG"), "127.0.0.1:8443");
  EXPECT_EQ(TollanEnv::m_tollan_server.value("PROD"), "identity.invalid");
  EXPECT_EQ(TollanEnv::m_tollan_server.value("LOCAL"), "");
  EXPECT_EQ(TollanEnv::m_delegated_client_secret.value("PROD"), "11111111-2222-3333-4444-555555555555");

  // A map that the table cannot use leaves the build's values.
  sandbox.setSettingJson("identityServiceHosts", R"({"STG": 7})");
  EXPECT_EQ(TollanEnv::m_tollan_server.value("STG"), "identity-stage.invalid");
}

}  // namespace
