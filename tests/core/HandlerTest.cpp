#include "tests/core/HandlerTest.h"

#include <filesystem>

#include "core/handlers/StarloomApp.h"
#include "os/FileContents.h"

std::string HandlerTest::installDesktopApp() {
  return sandbox.install("hearth-desktop-app", StarloomApp::executablePath());
}

void HandlerTest::startDesktopApp() {
  m_app = os::ChildProcess::start({installDesktopApp(), {}});
  ASSERT_TRUE(m_app);
  ASSERT_TRUE(eventually([this] { return StarloomApp::isStarloomRunning() && launches() == "--\n"; }));
  // Only the library's starts count.
  std::filesystem::remove(std::filesystem::path(StarloomApp::executablePath()).parent_path() / "launches.txt");
}

std::string HandlerTest::launches() const {
  const auto path = std::filesystem::path(StarloomApp::executablePath()).parent_path() / "launches.txt";
  return os::readFile(path).value_or("");
}
