#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "os/ProcessAsUser.h"
#include "os/ProcessTable.h"
#include "tests/support/RootTest.h"

namespace {

class ProcessAsUserTest : public RootTest {};

TEST_F(ProcessAsUserTest, AProgramThatCannotBeStartedFailsWithTheReason) {
  if (::geteuid() != 0) GTEST_SKIP() << "only a privileged process starts a program as another user";
  const std::string plain = sandbox.writeFile("plain", "#!/bin/sh\n");
  ASSERT_EQ(::chmod(plain.c_str(), 0644), 0);
  for (const auto& [program, error] : {std::pair{sandbox.path("missing"), ENOENT}, {plain, EACCES}}) {
    errno = 0;
    EXPECT_FALSE(os::startAsUser({program, {}}, ::getuid(), ::getgid(), os::userName(::getuid()))) << program;
    EXPECT_EQ(errno, error) << program;
  }
}

}  // namespace
