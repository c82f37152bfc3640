#pragma once

#include <functional>
#include <string>

#include "download/engine/RuskPrefStruct.h"

/// One download request.
struct RuskInputStruct {
  /// "http" or "https", "://", the host, optionally ":port", then the path. Required.
  std::string serverFullPath;
  /// A URL whose path is used for HEAD requests; its host is not used. Empty: the path of `serverFullPath`.
  std::string serverFullPathForHeadCall;
  /// Folder that receives the file.
  std::string targetFolderPath;
  /// Empty: the text after the last "/" of the URL's path.
  std::string targetFileName;
  /// Empty: "Starloom".
  std::string userAgent;
  RuskPrefStruct prefs;
  /// Start with half of the allowed threads and let the speed analyzer add and remove threads.
  bool adaptiveThreadCount = true;
  /// Record per-segment progress in the resume file and resume from it.
  bool keepResumeFile = true;
  /// Asked with the absolute URL of each redirect before it is followed; false ends that request as failed. Empty:
  /// every redirect to http or https is followed.
  std::function<bool(const std::string& url)> redirectAllowed;
};
