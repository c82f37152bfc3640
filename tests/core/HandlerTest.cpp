#include "tests/core/HandlerTest.h"

#include <filesystem>

#include "apps/HearthcoreCommonUtils.h"
#include "os/FileContents.h"
#include "signin/SignInStateMachine.h"
#include "signin/UserProfileData.h"

namespace {

constexpr const char* kDesktopApp = "Applications/Utilities/Norvu Starloom/Orrin/Starloom.app/Contents/MacOS/Starloom";

}  // namespace

void HandlerTest::signIn() {
  using M = SignInStateMachine;
  ApplicationContext& context = *ApplicationContext::GetInstance();
  UserProfileData& profile = *context.getUserProfile();
  profile.setField(&UserProfileData::m_accessToken, "token");
  profile.setField(&UserProfileData::m_email, "river@example.test");
  profile.m_expiresIn = 86400;
  M& machine = *context.getSignInStateMachineObj();
  machine.changeState(M::FETCHING_ACCESS_TOKEN, M::SIGN_IN_WORKFLOW, M::TOLLAN_ERROR_NONE);
  machine.handleSuccessfulSigninViaOrrinServiceOrTollanLib();
  ASSERT_TRUE(context.isAccessTokenValid());
  host.clear();
}

std::string HandlerTest::installDesktopApp() {
  return sandbox.install("hearth-desktop-app", kDesktopApp);
}

void HandlerTest::startDesktopApp() {
  m_app = os::ChildProcess::start({installDesktopApp(), {}});
  ASSERT_TRUE(m_app);
  ASSERT_TRUE(eventually(
      [this] { return norvu::Hearthcore::HearthcoreCommonUtils::isStarloomRunning() && launches() == "--\n"; }));
  // Only the library's starts count.
  std::filesystem::remove(std::filesystem::path(sandbox.path(kDesktopApp)).parent_path() / "launches.txt");
}

std::string HandlerTest::launches() const {
  const auto path = std::filesystem::path(sandbox.path(kDesktopApp)).parent_path() / "launches.txt";
  return os::readFile(path).value_or("");
}
