#include <unistd.h>

#include "os/ConsoleUser.h"
#include "tests/support/RootTest.h"

namespace {

class ConsoleUserTest : public RootTest {};

TEST_F(ConsoleUserTest, TheSettingOrElseTheFirstSeatNamesTheUser) {
  EXPECT_EQ(os::consoleUser(), std::nullopt);

  sandbox.writeFile("run/systemd/seats/seat0", "# written by the login manager\nSTATE=active\nACTIVE_UID=65534\n");
  const auto atTheSeat = os::consoleUser();
  ASSERT_TRUE(atTheSeat);
  EXPECT_EQ(atTheSeat->name, "nobody");
  EXPECT_EQ(atTheSeat->userId, 65534u);

  sandbox.setSetting("consoleUser", "root");
  const auto configured = os::consoleUser();
  ASSERT_TRUE(configured);
  EXPECT_EQ(configured->userId, 0u);
  EXPECT_EQ(configured->groupId, 0u);

  for (const std::string nobody : {"", "no-such-account"}) {
    sandbox.setSetting("consoleUser", nobody);
    EXPECT_EQ(os::consoleUser(), std::nullopt) << nobody;
  }
}

TEST_F(ConsoleUserTest, AnUnreadableSeatMeansNobody) {
  for (const char* seat : {"ACTIVE_UID=", "ACTIVE_UID=12x", "ACTIVE_UID=4000000000", "STATE=closing\n"}) {
    sandbox.writeFile("run/systemd/seats/seat0", seat);
    EXPECT_EQ(os::consoleUser(), std::nullopt) << seat;
  }
}

TEST_F(ConsoleUserTest, EveryAccountSharesTheOneHomeUnderTheRoot) {
  EXPECT_EQ(os::homeFolderOf("root"), sandbox.root() + "/home");
  EXPECT_EQ(os::homeFolderOf("no-such-account"), "");
  EXPECT_EQ(os::homeFolderOf(""), "");
}

}  // namespace
