#pragma once

#include <cstdint>
#include <string>

namespace norvu::PackageDownloadManager {

/// The engine's own error types pass through; these are the workflow's.
using PDMErrorTypes = std::int32_t;

namespace PDMErrors {
inline constexpr PDMErrorTypes NO_ERROR = 0;
/// The manifest or the validation data is unreadable or incomplete.
inline constexpr PDMErrorTypes BAD_PACKAGE_DATA = -3;
/// The engine reported a file-system class error.
inline constexpr PDMErrorTypes FILE_SYSTEM = -190;
inline constexpr PDMErrorTypes NO_ACTION_TYPE = -201;
/// Any other engine error.
inline constexpr PDMErrorTypes OTHER_DOWNLOAD_ERROR = -210;
inline constexpr PDMErrorTypes SIGNATURE_MISMATCH = -220;
inline constexpr PDMErrorTypes ACTION_FAILED = -230;
}  // namespace PDMErrors

/// Polled by the client.
struct PDMErrorStruct {
  PDMErrorStruct() = default;
  PDMErrorStruct(const PDMErrorTypes& type, bool resumable, const std::string& message)
      : errorType(type), isResumable(resumable), errorMessage(message) {}

  PDMErrorTypes errorType = PDMErrors::NO_ERROR;
  /// Whether `resumeWorkflow` may continue.
  bool isResumable = true;
  /// Component entries, most recent first: "P:-30,PS:28,G:-30".
  std::string errorMessage;
  /// For a download error, the URL that failed.
  std::string errorDetail;
};

}  // namespace norvu::PackageDownloadManager
