#pragma once

#include <memory>
#include <string>

#include "download/packages/ActionBase.h"

namespace norvu::PackageDownloadManager {

/// Makes an action from its XML.
class ActionFactory {
public:
  virtual ~ActionFactory() = default;
  /// An initialised action, or null for XML that names no valid action.
  virtual std::unique_ptr<ActionBase> create(const std::string& actionXml);
};

}  // namespace norvu::PackageDownloadManager
