// Downloads a package whose manifest is in a file, extracting its zip asset while it downloads, with the last
// segments first and no actions:
//
//     bench-package MANIFEST-FILE CDN-PATH WORK-FOLDER DESTINATION
//
// The exit status is 0 only when the workflow ended with every entry extracted.

#include <cstdio>

#include "download/packages/AssetDownloadHandle.h"
#include "os/Clock.h"
#include "platform/files/FileUtils.h"

using namespace norvu::PackageDownloadManager;

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: bench-package MANIFEST-FILE CDN-PATH WORK-FOLDER DESTINATION\n");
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
  do {
    os::Clock::sleep(std::chrono::milliseconds(10));
    handle.getCurrentProgress(progress);
  } while (progress.state == PDM_RUNNING || progress.state == PDM_PAUSED);
  if (progress.state != PDM_COMPLETE_EXTRACTED) {
    PDMErrorStruct error;
    handle.getCurrentError(error);
    std::fprintf(stderr, "ended in state %u: %s\n", progress.state, error.errorMessage.c_str());
    return 1;
  }
  return 0;
}
