#include "tests/core/HandlerTest.h"

#include <filesystem>

#include "apps/HearthcoreCommonUtils.h"
#include "os/FileContents.h"

namespace {

constexpr const char* kDesktopApp = "Applications/Utilities/Norvu Starloom/Orrin/Starloom.app/Contents/MacOS/Starloom";

}  // namespace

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
