// download-engine URL FOLDER NAME SEGMENT-SIZE THREADS: downloads one file through the engine, as a process that a
// test can kill midway. Exits 0 when the file is complete.
#include <cstdlib>
#include <string>

#include "download/engine/FileDownloadManager.h"
#include "os/Clock.h"

int main(int argc, char** argv) {
  if (argc != 6) return 2;
  RuskInputStruct input;
  input.serverFullPath = argv[1];
  input.targetFolderPath = argv[2];
  input.targetFileName = argv[3];
  input.prefs.segmentSize = std::strtoull(argv[4], nullptr, 10);
  input.prefs.maxThreads = std::strtoull(argv[5], nullptr, 10);
  input.prefs.fastReadMode = true;
  input.adaptiveThreadCount = false;
  FileDownloadManager manager;
  if (manager.initFileDownloader(input) != 0 || manager.startDownload() != 0) return 3;
  for (;;) {
    const RuskDownloadState state = manager.state();
    if (state == RuskDownloadStates::COMPLETED) return 0;
    if (state == RuskDownloadStates::FAILED || state == RuskDownloadStates::COMPLETION_FAILED) return 1;
    os::Clock::sleep(20ms);
  }
}
