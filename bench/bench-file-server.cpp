// Serves FILE at "/file" on loopback with every connection held to RATE bytes a second over its whole life, or with
// "total" all connections together, until it is killed; a RATE of 0 sets no limit. Prints its port on the first line
// of its output once it accepts connections.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "standins/files/FileServer.h"

int main(int argc, char** argv) {
  const bool total = argc == 4 && std::string(argv[3]) == "total";
  if (argc != 3 && !total) {
    std::fprintf(stderr, "usage: %s FILE BYTES-PER-SECOND [total]\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  standins::FileServer server(std::move(content));
  const std::size_t rate = std::strtoull(argv[2], nullptr, 10);
  if (total) {
    server.setTotalThrottle(rate);
  } else {
    server.setThrottle(rate);
  }
  std::printf("%d\n", server.port());
  std::fflush(stdout);
  for (;;) pause();
}
