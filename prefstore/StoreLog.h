#pragma once

#include "prefstore/Logger.h"

// The tags under which the store's parts write to its log.
inline constexpr const char* kVeskModule = "VESK";
inline constexpr const char* kCryptModule = "CryptEngine";
inline constexpr const char* kNativeModule = "Native-Utils";

inline Logger& storeLog() {
  return *Logger::getInstance();
}
