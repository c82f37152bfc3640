#include "tests/support/CapturedLog.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/logging/Log.h"
#include "platform/strings/Text.h"
#include "platform/threads/Guarded.h"

namespace {

Guarded<std::vector<CapturedLog::Line>> captured;
const bool echo = std::getenv("HEARTHCORE_TEST_LOG") != nullptr;

void capture(int level, const char* module, const char* component, const char*, const char*, const char* format, ...) {
  std::va_list values;
  va_start(values, format);
  const std::string text = formatTextList(format, values);
  va_end(values);
  if (echo) std::fprintf(stderr, "[%d] %s: %s\n", level, component, text.c_str());
  captured.with([&](auto& lines) { lines.push_back({level, module, component, text}); });
}

void logTo(LogMessageFn function) {
  kLogMessageFnPtr = function;
  TamselUtils::SetLogger(function);
}

}  // namespace

CapturedLog::CapturedLog() {
  clear();
  logTo(capture);
}

CapturedLog::~CapturedLog() {
  logTo(nullptr);
}

std::vector<CapturedLog::Line> CapturedLog::lines() const {
  return captured.get();
}

bool CapturedLog::contains(std::string_view fragment) const {
  return captured.with([&](const auto& lines) {
    return std::ranges::any_of(lines, [&](const Line& line) { return line.text.find(fragment) != std::string::npos; });
  });
}

void CapturedLog::clear() {
  captured.set({});
}
