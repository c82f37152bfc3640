#pragma once

#include <memory>
#include <string>

#include "download/packages/ValidatorBase.h"

namespace norvu::PackageDownloadManager {

/// Makes the validator that a validation file asks for.
class ValidatorFactory {
public:
  virtual std::unique_ptr<ValidatorBase> createFromPath(const std::string& validationXmlPath);
  virtual std::unique_ptr<ValidatorBase> createFromType(const std::string& type);
  virtual ~ValidatorFactory() = default;
};

}  // namespace norvu::PackageDownloadManager
