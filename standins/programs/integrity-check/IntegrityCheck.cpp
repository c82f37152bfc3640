// A host that checks its peers: installed as an app's executable, it reads the app's authorised clients.
//
//   integrity-check PID    prints 1 when the process meets one of them, else 0

#include <cstdio>
#include <cstdlib>

#include "platform/crypto/CryptUtils.h"

int main(int argc, char** argv) {
  if (argc != 2) return 64;
  std::printf("%d\n", TamselUtils::CryptUtils::VerifyProcessIntegrity(std::atoi(argv[1])) ? 1 : 0);
  return 0;
}
