#include "download/packages/ValidatorFactory.h"

#include "download/packages/LoggerBridge.h"
#include "download/packages/MD5Validator.h"
#include "os/Clock.h"
#include "platform/xml/XMLParser.h"

namespace norvu::PackageDownloadManager {

namespace {
constexpr int kAttempts = 3;
constexpr auto kPauseBetweenAttempts = 100ms;
}  // namespace

std::unique_ptr<ValidatorBase> ValidatorFactory::createFromPath(const std::string& validationXmlPath) {
  // The attempts are for a file that is still being written; a parser takes one document only, so once the file
  // has parsed, the remaining attempts fail at once.
  TamselUtils::XMLParser parser;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (attempt > 0 && !os::Clock::sleep(kPauseBetweenAttempts)) break;
    std::string algorithm;
    if (!parser.initWithXMLPath(validationXmlPath) ||
        !parser.stringValueForXQuery("//validationInfo/algorithm", algorithm)) {
      continue;
    }
    std::unique_ptr<ValidatorBase> validator = createFromType(algorithm);
    if (!validator) continue;
    if (validator->initialize(validationXmlPath)) return validator;
    pdmLog().warn("ValidatorFactory", "Validator could not be initialized");
  }
  return nullptr;
}

std::unique_ptr<ValidatorBase> ValidatorFactory::createFromType(const std::string& type) {
  if (type == MD5Validator::kAlgorithm) return std::make_unique<MD5Validator>();
  pdmLog().warn("ValidatorFactory", "Validator type (%s) is not defined", type.c_str());
  return nullptr;
}

}  // namespace norvu::PackageDownloadManager
