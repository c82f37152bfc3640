#pragma once

#include <cstddef>

namespace norvu::PackageDownloadManager {

enum PDMInterceptType : int {
  /// The data is the manager's PDMProgressStruct.
  PDM_INTERCEPT_PROGRESS = 0,
  /// The data is the manager's PDMErrorStruct.
  PDM_INTERCEPT_ERROR = 1,
};

/// A client's callback. It runs on the manager thread with the manager lock held, whenever the percentage rises and
/// whenever an error is recorded, and must not call back into the handle.
class IPDMIntercept {
public:
  virtual ~IPDMIntercept() = default;
  virtual void execute(const PDMInterceptType& type, const void* data, std::size_t size) = 0;
};

}  // namespace norvu::PackageDownloadManager
