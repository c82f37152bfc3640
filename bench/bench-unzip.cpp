// Extracts ZIP into FOLDER as the download engine does; the exit status says whether it succeeded.
#include <cstdio>

#include "platform/archive/UnzipHandler.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s ZIP FOLDER\n", argv[0]);
    return 2;
  }
  UnzipHandler handler;
  return handler.unzip(argv[1], argv[2], false, kEntryMode) ? 0 : 1;
}
