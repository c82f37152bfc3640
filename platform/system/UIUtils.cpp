#include "platform/system/UIUtils.h"

#include "os/WindowServer.h"

namespace TamselUtils {

void* UIUtils::CreateAppWindow(const AppWindowData& data) {
  const os::Rectangle visible = os::mainScreen().value_or(os::Screen{}).visibleFrame;
  const os::Rectangle frame{(visible.x + visible.width - data.width) / 2,
                            (visible.y + visible.height - data.height) / 2, static_cast<double>(data.width),
                            static_cast<double>(data.height)};
  os::Window* window = os::createWindow(frame, data.title);
  if (data.show) {
    os::updateWindow(window, [](os::Window& shown) {
      shown.visible = true;
      shown.key = true;
    });
  }
  return window;
}

float UIUtils::GetDpiRatio() {
  const auto screen = os::mainScreen();
  if (!screen) return 0.0f;
  return static_cast<float>(static_cast<long>(screen->dotsPerInch)) / 72.0f;
}

void UIUtils::UpdateWindowCloseButton(void* window, bool enabled) {
  os::updateWindow(window, [enabled](os::Window& changed) { changed.closeButtonEnabled = enabled; });
}

}  // namespace TamselUtils
