#include "platform/system/AnalyticsUtils.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "os/Clock.h"
#include "platform/files/FileUtils.h"
#include "platform/files/OSUtils.h"
#include "platform/strings/StringUtils.h"

namespace {

using TamselUtils::AnalyticsUtils;
using TamselUtils::FileUtils;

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
  OSUtils::OSArchitecture architecture = OSUtils::kOSArchitectureNative;
  OSUtils::GetCurrentOSArchitecture(architecture);
  return architecture == OSUtils::kOSArchitectureTranslated ? "Mac-ARM" : "mac";
}

}  // namespace TamselUtils

std::string AnalyticsFramework::getWorkflowIDfilePath(AnalyticsUtils::WorkflowIdType type) {
  const size_t index = type == AnalyticsUtils::INSTALLER_WORKFLOW_ID ? 1 : 0;
  std::string folder;
  FileUtils::CreateDirectoryAtPath(FileUtils::kUserNorvu, folder, true);
  FileUtils::CreateDirectoryAtPath(FileUtils::kUserNorvuTamsel, folder, true);
  FileUtils::AppendPath(folder, kIdFiles[index]);
  return folder;
}

std::string AnalyticsFramework::fetchWorkflowID(AnalyticsUtils::WorkflowIdType type) {
  const std::string path = getWorkflowIDfilePath(type);
  std::string stored;
  if (FileUtils::PathExists(path) && FileUtils::LoadContentOfFileAtPath(path, stored) && stored.size() >= kIdLength) {
    return stored.substr(0, kIdLength);
  }
  std::string guid;
  std::string id = StringUtils::GUIDString(guid) ? "{" + guid + "}" : kDefaultId;
  FileUtils::CreateFileWithContentAtPath(path, id, nullptr, true);
  return id;
}

bool AnalyticsFramework::removeWorkflowID(AnalyticsUtils::WorkflowIdType type) {
  const std::string path = getWorkflowIDfilePath(type);
  return !FileUtils::PathExists(path) || FileUtils::DeleteFileAtPath(path);
}

void AnalyticsFramework::getCurrentTimeStr(std::string& timeStamp) {
  const auto milliseconds = os::Clock::unixMilliseconds();
  const time_t seconds = static_cast<time_t>(milliseconds / 1000);
  tm local{};
  ::localtime_r(&seconds, &local);
  std::array<char, 256> buffer{};
  const size_t length = std::strftime(buffer.data(), buffer.size(), "%Y-%m-%dT%H:%M:%S", &local);
  std::array<char, 64> offset{};
  (void)std::strftime(offset.data(), offset.size(), "%z", &local);
  std::string text(buffer.data(), length);
  (void)std::snprintf(buffer.data(), buffer.size(), ".%03ld", static_cast<long>(milliseconds % 1000));
  text += buffer.data();
  std::string zone = offset.data();
  if (zone.size() >= 2) zone.insert(zone.size() - 2, ":");
  timeStamp = text + zone;
}

int AnalyticsFramework::getCurrentTime(timeval& time) {
  return ::gettimeofday(&time, nullptr);
}

bool AnalyticsFramework::getGUIDString(std::string& guid) {
  std::string made;
  if (!StringUtils::GUIDString(made)) return false;
  guid = StringUtils::ToLower(made);
  return true;
}

bool AnalyticsFramework::copyStr(char* destination, int size, const char* source) {
  if (!destination || !source || size <= 0) return false;
  std::strncpy(destination, source, static_cast<size_t>(size) - 1);
  destination[size - 1] = '\0';
  return source[0] != '\0';
}
