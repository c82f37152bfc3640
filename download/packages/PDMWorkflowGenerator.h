#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "download/packages/WorkflowGeneratorBase.h"

namespace norvu::PackageDownloadManager {

/// The states that each workflow type runs.
class PDMWorkflowGenerator : public WorkflowGeneratorBase {
public:
  PDMWorkflowGenerator();
  /// `context` is the AssetDownloadManager; a type without a list gets an empty one.
  bool generateWorkflow(void* context) override;

private:
  std::map<std::int32_t, std::vector<int>> m_workflows;
};

}  // namespace norvu::PackageDownloadManager
