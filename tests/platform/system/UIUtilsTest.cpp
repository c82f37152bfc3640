#include "os/WindowServer.h"
#include "platform/system/UIUtils.h"
#include "tests/support/RootTest.h"

namespace {

using TamselUtils::UIUtils;

class UIUtilsTest : public RootTest {};

TEST_F(UIUtilsTest, AWindowIsCentredOnTheVisibleFrameAndItsCloseButtonFollows) {
  sandbox.setSettingJson("screenFrame", "[0, 0, 1440, 877]");
  sandbox.setSetting("screenDpi", 144);
  void* window = UIUtils::CreateAppWindow({.height = 400, .width = 300, .show = true, .title = "Hearth"});
  void* hidden = UIUtils::CreateAppWindow({.height = 10, .width = 10, .title = "Hidden"});
  UIUtils::UpdateWindowCloseButton(window, false);

  const auto all = os::windows();
  ASSERT_GE(all.size(), 2u);
  const os::Window& shown = all[all.size() - 2];
  EXPECT_EQ(shown.frame, (os::Rectangle{570, 238.5, 300, 400}));
  EXPECT_EQ(shown.title, "Hearth");
  EXPECT_TRUE(shown.visible && shown.key);
  EXPECT_FALSE(shown.closeButtonEnabled);
  EXPECT_FALSE(all.back().visible);
  EXPECT_TRUE(all.back().closeButtonEnabled);
  EXPECT_NE(window, hidden);
  EXPECT_FLOAT_EQ(UIUtils::GetDpiRatio(), 2.0f);

  sandbox.setSettingJson("screenFrame", "[]");  // no screen
  EXPECT_FLOAT_EQ(UIUtils::GetDpiRatio(), 0.0f);
  UIUtils::CreateAppWindow({.height = 400, .width = 400});
  EXPECT_EQ(os::windows().back().frame, (os::Rectangle{-200, -200, 400, 400}));
}

}  // namespace
