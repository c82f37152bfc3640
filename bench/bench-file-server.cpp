// Serves FILE at "/file" on loopback with every connection held to RATE bytes a second over its whole life, until
// it is killed. Prints its port on the first line of its output once it accepts connections.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "standins/files/FileServer.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s FILE BYTES-PER-SECOND\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  standins::FileServer server(std::move(content));
  server.setThrottle(std::strtoull(argv[2], nullptr, 10));
  std::printf("%d\n", server.port());
  std::fflush(stdout);
  for (;;) pause();
}
