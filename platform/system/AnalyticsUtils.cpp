#include "platform/system/AnalyticsUtils.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "os/Clock.h"
#include "platform/system/FileHelpers.h"

namespace {

using TamselUtils::AnalyticsUtils;
namespace files = TamselUtils::files;

constexpr size_t kIdLength = 38;
constexpr const char* kDefaultId = "{WDEFAULT-D7CA-4F31-B4C0-15DB86C98250}";

/// The file of each workflow's id, by type.
constexpr const char* kIdFiles[] = {"temp_runnel_wid", "temp_ins_runnel_wid"};

}  // namespace

namespace TamselUtils {

std::string AnalyticsUtils::GetWorkflowID(WorkflowIdType type, bool renew) {
  if (type == INSTALLER_WORKFLOW_ID && renew) AnalyticsFramework::removeWorkflowID(type);
  return AnalyticsFramework::fetchWorkflowID(type);
}

std::string AnalyticsUtils::GetSourcePlatform() {
  // A Linux process never runs translated for another processor.
  return "mac";
}

}  // namespace TamselUtils

std::string AnalyticsFramework::getWorkflowIDfilePath(AnalyticsUtils::WorkflowIdType type) {
  const size_t index = type == AnalyticsUtils::INSTALLER_WORKFLOW_ID ? 1 : 0;
  return files::appendPath(files::userProductFolder(), kIdFiles[index]).value_or("");
}

std::string AnalyticsFramework::fetchWorkflowID(AnalyticsUtils::WorkflowIdType type) {
  const std::string path = getWorkflowIDfilePath(type);
  if (files::pathExists(path)) {
    if (const auto stored = files::loadText(path); stored && stored->size() >= kIdLength) {
      return stored->substr(0, kIdLength);
    }
  }
  const std::string guid = files::guidString();
  const std::string id = guid.empty() ? kDefaultId : "{" + guid + "}";
  files::writeText(path, id);
  return id;
}

bool AnalyticsFramework::removeWorkflowID(AnalyticsUtils::WorkflowIdType type) {
  const std::string path = getWorkflowIDfilePath(type);
  return !files::pathExists(path) || files::deleteFile(path);
}

void AnalyticsFramework::getCurrentTimeStr(std::string& timeStamp) {
  const auto milliseconds = os::Clock::unixMilliseconds();
  const time_t seconds = static_cast<time_t>(milliseconds / 1000);
  tm local{};
  ::localtime_r(&seconds, &local);
  std::array<char, 256> buffer{};
  const size_t length = std::strftime(buffer.data(), buffer.size(), "%Y-%m-%dT%H:%M:%S", &local);
  std::array<char, 64> offset{};
  std::strftime(offset.data(), offset.size(), "%z", &local);
  std::string text(buffer.data(), length);
  std::snprintf(buffer.data(), buffer.size(), ".%03ld", static_cast<long>(milliseconds % 1000));
  text += buffer.data();
  std::string zone = offset.data();
  if (zone.size() >= 2) zone.insert(zone.size() - 2, ":");
  timeStamp = text + zone;
}

int AnalyticsFramework::getCurrentTime(timeval& time) {
  return ::gettimeofday(&time, nullptr);
}

bool AnalyticsFramework::getGUIDString(std::string& guid) {
  const std::string made = files::guidString();
  if (made.empty()) return false;
  guid = files::toLower(made);
  return true;
}

bool AnalyticsFramework::copyStr(char* destination, int size, const char* source) {
  if (!destination || !source || size <= 0) return false;
  std::strncpy(destination, source, static_cast<size_t>(size) - 1);
  destination[size - 1] = '\0';
  return source[0] != '\0';
}
