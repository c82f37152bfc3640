#include "download/packages/PDMWorkflowGenerator.h"

#include "download/packages/AssetDownloadManager.h"
#include "download/packages/PDMWorkflowState.h"

namespace norvu::PackageDownloadManager {

PDMWorkflowGenerator::PDMWorkflowGenerator()
    : m_workflows{
          {PDM_WORKFLOW_PACKAGE,
           {DOWNLOAD_ASSET_MANIFEST, PARSE_ASSET_MANIFEST, DOWNLOAD_ASSET_VALIDATION, PARSE_ASSET_VALIDATION,
            DOWNLOAD_ASSET_BITS, EXECUTE_ASSET_ACTIONS, COMPLETE_PDM_WORKFLOW}},
          {PDM_WORKFLOW_SINGLE_FILE, {DOWNLOAD_ASSET_BITS, VALIDATE_ASSET_SIGNATURE, COMPLETE_PDM_WORKFLOW}},
          {PDM_WORKFLOW_PACKAGE_DATA,
           {PARSE_ASSET_MANIFEST, DOWNLOAD_ASSET_VALIDATION, PARSE_ASSET_VALIDATION, CHECK_DOWNLOADED_ASSET_BITS,
            DOWNLOAD_ASSET_BITS, EXECUTE_ASSET_ACTIONS, COMPLETE_PDM_WORKFLOW}},
          {PDM_WORKFLOW_PACKAGE_OVERLAPPED,
           {PARSE_ASSET_MANIFEST, DOWNLOAD_ASSET_VALIDATION, PARSE_ASSET_VALIDATION, CHECK_DOWNLOADED_ASSET_BITS,
            START_OVERLAPPED_EXTRACTION, DOWNLOAD_ASSET_BITS, CLOSE_OVERLAPPED_EXTRACTION, EXECUTE_ASSET_ACTIONS,
            COMPLETE_PDM_WORKFLOW}},
      } {}

bool PDMWorkflowGenerator::generateWorkflow(void* context) {
  if (!context) return false;
  const auto* manager = static_cast<AssetDownloadManager*>(context);
  const auto found = m_workflows.find(manager->m_assetInfo.workflowType);
  setStateMachineForExecution(found == m_workflows.end() ? std::vector<int>{} : found->second);
  return true;
}

}  // namespace norvu::PackageDownloadManager
