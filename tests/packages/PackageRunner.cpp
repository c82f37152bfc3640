// Runs an overlapped package workflow until it ends: package-runner MANIFEST-FILE CDN-PATH WORK-FOLDER DESTINATION.
// Exits 0 when every entry was extracted.
#include <cstdio>

#include "download/packages/AssetDownloadHandle.h"
#include "os/Clock.h"
#include "platform/files/FileUtils.h"

using namespace norvu::PackageDownloadManager;

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s MANIFEST-FILE CDN-PATH WORK-FOLDER DESTINATION\n", argv[0]);
    return 2;
  }
  PDMInputStruct input;
  input.assetInfo.workflowType = PDM_WORKFLOW_PACKAGE_OVERLAPPED;
  if (!TamselUtils::FileUtils::LoadContentOfFileAtPath(argv[1], input.assetInfo.initiatorData)) return 2;
  input.assetInfo.cdnPath = argv[2];
  input.assetInfo.operationLocation = argv[3];
  input.assetInfo.extractionLocation = argv[4];
  input.preferences.fastReadMode = true;
  input.preferences.tailSegmentsFirst = true;
  AssetDownloadHandle handle;
  if (handle.initialize(input) != 0 || handle.startWorkflow() != 0) return 1;
  PDMProgressStruct progress;
  for (;;) {
    os::Clock::sleep(std::chrono::milliseconds(50));
    handle.getCurrentProgress(progress);
    if (progress.state != PDM_RUNNING && progress.state != PDM_PAUSED) break;
  }
  return progress.state == PDM_COMPLETE_EXTRACTED ? 0 : 1;
}
