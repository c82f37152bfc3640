// Downloads one URL into one file through the blocking download facade, with the default preferences.
//
//     bench-download [--fast] [--threads N] URL FILE
//
// --fast reads without pausing before each read; --threads N runs N threads without adapting their number.
// Progress goes to a terminal; run again, it resumes. The exit status is 0 only when the file arrived.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "download/HarlHelper.h"

namespace {

int usage() {
  std::fprintf(stderr, "usage: bench-download [--fast] [--threads N] URL FILE\n");
  return 2;
}

bool showProgress(int percent, const void*) {
  std::fprintf(stderr, "\r%3d%%", percent);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  RuskInputStruct request;
  std::string url;
  std::string file;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--fast") {
      request.prefs.fastReadMode = true;
    } else if (argument == "--threads" && i + 1 < argc) {
      const long threads = std::strtol(argv[++i], nullptr, 10);
      if (threads < 1 || threads > 50) return usage();
      request.prefs.maxThreads = static_cast<std::uint64_t>(threads);
      // More than fifteen threads need the wider limit.
      request.prefs.useAdaptiveAlgorithm = threads > 15;
      request.adaptiveThreadCount = false;
    } else if (url.empty()) {
      url = argument;
    } else if (file.empty()) {
      file = argument;
    } else {
      return usage();
    }
  }
  if (url.empty() || file.empty()) return usage();

  const std::filesystem::path target = std::filesystem::absolute(file);
  request.serverFullPath = url;
  request.targetFolderPath = target.parent_path().string();
  request.targetFileName = target.filename().string();

  HarlHelper::initializeHarlClient();
  int result = 0;
  int type = 0;
  int code = 0;
  {
    HarlHelper helper;
    const bool terminal = isatty(STDERR_FILENO) != 0;
    result = helper.downloadFileAtPath(request, terminal ? showProgress : nullptr, nullptr);
    if (terminal) std::fprintf(stderr, "\n");
    helper.getHarlError(type, code);
  }
  HarlHelper::resetHarlClient();
  if (result != 0) {
    std::fprintf(stderr, "bench-download: failed with %d (error %d, code %d)\n", result, type, code);
    return 1;
  }
  return 0;
}
