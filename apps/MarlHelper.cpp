#include "apps/MarlHelper.h"

MarlHelper* MarlHelper::getInstance() {
  static MarlHelper instance;
  return &instance;
}

bool MarlHelper::loadMethods(std::string& libraryPath) {
  if (!loadLibraryWithPath(libraryPath)) return false;
  if (m_marlSelfUpdateCheckFn) return true;
  m_marlSelfUpdateCheckFn = reinterpret_cast<SelfUpdateCheckFn>(getMethodHandle("marl_selfUpdateCheck"));
  return m_marlSelfUpdateCheckFn != nullptr;
}
