#pragma once

#include "download/packages/ValidatorBase.h"

namespace norvu::PackageDownloadManager {

/// Validation data of the type "TYPE1": an MD5 digest per segment.
class MD5Validator : public ValidatorBase {
public:
  static constexpr const char* kAlgorithm = "TYPE1";
  static constexpr unsigned kDigestLength = 16;

  MD5Validator() : ValidatorBase(VALIDATOR_MD5, kAlgorithm) {}

  bool getSignatureStringOfData(unsigned char* data, unsigned length, std::string& signature) override;
  bool getSignatureOfData(const unsigned char* data, unsigned length, unsigned char* digest,
                          unsigned long* digestLength) override;
};

}  // namespace norvu::PackageDownloadManager
