#include "download/packages/ActionFactory.h"

#include "download/packages/ExtractAction.h"
#include "download/packages/LoggerBridge.h"
#include "platform/xml/XmlReader.h"

namespace norvu::PackageDownloadManager {

std::unique_ptr<ActionBase> ActionFactory::create(const std::string& actionXml) {
  const XmlReader action(actionXml);
  if (!action) return nullptr;
  const auto name = action.find("//action/name");
  if (!name) return nullptr;
  if (*name != "extract") {
    pdmLog().error("ActionFactory", "The action name %s does not correspond to any action type", name->c_str());
    return nullptr;
  }
  auto made = std::make_unique<ExtractAction>();
  if (!made->initialize(actionXml)) {
    pdmLog().warn("ActionFactory", "The action initialization failed");
    return nullptr;
  }
  return made;
}

}  // namespace norvu::PackageDownloadManager
