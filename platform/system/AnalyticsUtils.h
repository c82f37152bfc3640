#pragma once

#include <sys/time.h>

#include <string>

namespace TamselUtils {

/// Workflow ids and the source platform of analytics events. Any thread may call it; the ids take no lock.
class AnalyticsUtils {
public:
  enum WorkflowIdType : int { LAUNCHER_WORKFLOW_ID = 0, INSTALLER_WORKFLOW_ID = 1 };

  /// The stored id of the workflow; with `renew`, the installer's id is made anew first. The launcher's id lasts
  /// until its file is removed.
  static std::string GetWorkflowID(WorkflowIdType type, bool renew);
  /// "Mac-ARM" for a process that runs translated, else "mac".
  static std::string GetSourcePlatform();
};

}  // namespace TamselUtils

/// The time stamps and workflow-id files of analytics events. Stateless.
class AnalyticsFramework {
public:
  /// The braced id stored in the type's file, or a new one that is stored first.
  static std::string fetchWorkflowID(TamselUtils::AnalyticsUtils::WorkflowIdType type);
  /// True when the file is gone afterwards.
  static bool removeWorkflowID(TamselUtils::AnalyticsUtils::WorkflowIdType type);
  /// Creates the folders on the way.
  static std::string getWorkflowIDfilePath(TamselUtils::AnalyticsUtils::WorkflowIdType type);

  /// Local time with milliseconds and offset: 2024-03-05T14:07:09.042+01:00.
  static void getCurrentTimeStr(std::string& timeStamp);
  static int getCurrentTime(timeval& time);
  /// A lower-case GUID.
  static bool getGUIDString(std::string& guid);
  /// Copies at most `size` - 1 bytes and always ends with NUL; true when the source was not empty.
  static bool copyStr(char* destination, int size, const char* source);
  static void initializeCOM() {}
  static void unInitializeCOM() {}
};
