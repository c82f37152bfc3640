#pragma once

namespace norvu::PackageDownloadManager {

/// Runs one step of a workflow state.
class WorkflowManagerBase {
public:
  virtual ~WorkflowManagerBase() = default;
  virtual void execute(int /*state*/, void* /*data*/) {}
};

}  // namespace norvu::PackageDownloadManager
