#include "download/packages/MD5Validator.h"

#include <cstring>

#include "download/packages/LoggerBridge.h"
#include "platform/crypto/CryptUtils.h"

namespace norvu::PackageDownloadManager {

bool MD5Validator::getSignatureOfData(const unsigned char* data, unsigned length, unsigned char* digest,
                                      unsigned long* digestLength) {
  unsigned char* hash = nullptr;
  unsigned hashLength = 0;
  TamselUtils::CryptUtils::getHash(data, length, hash, hashLength);
  const std::unique_ptr<unsigned char[]> owned(hash);
  if (!hash || hashLength != kDigestLength) return false;
  std::memcpy(digest, hash, kDigestLength);
  *digestLength = kDigestLength;
  return true;
}

bool MD5Validator::getSignatureStringOfData(unsigned char* data, unsigned length, std::string& signature) {
  unsigned char digest[kDigestLength];
  unsigned long digestLength = 0;
  if (!getSignatureOfData(data, length, digest, &digestLength)) {
    pdmLog().error("Validator", "Failed in calling getSignatureStringOfData");
    return false;
  }
  char text[2 * kDigestLength + 1];
  if (!getHashValueInHex(digest, static_cast<unsigned>(digestLength), text, sizeof text)) {
    pdmLog().error("Validator", "Failed in converting the digest to hexadecimal");
    return false;
  }
  signature = text;
  return true;
}

}  // namespace norvu::PackageDownloadManager
