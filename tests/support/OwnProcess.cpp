#include "tests/support/OwnProcess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "os/ChildProcess.h"

namespace {

constexpr const char* kVariable = "HEARTHCORE_TEST_IN_OWN_PROCESS";

std::string currentTest() {
  const testing::TestInfo& test = *testing::UnitTest::GetInstance()->current_test_info();
  return std::string(test.test_suite_name()) + "." + test.name();
}

}  // namespace

bool inOwnProcess() {
  const char* marked = std::getenv(kVariable);
  return marked && marked == currentTest();
}

void runInOwnProcess() {
  const std::string test = currentTest();
  const auto run =
      os::runAndCapture({"env",
                         {std::string(kVariable) + "=" + test, std::filesystem::read_symlink("/proc/self/exe"),
                          "--gtest_filter=" + test, "--gtest_brief=1"}});
  ASSERT_TRUE(run.has_value()) << "the test binary could not be run again";
  EXPECT_EQ(run->exitStatus, 0) << run->output << run->errors;
}
