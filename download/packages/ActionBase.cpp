#include "download/packages/ActionBase.h"

#include "download/packages/LoggerBridge.h"
#include "platform/strings/StringUtils.h"
#include "platform/xml/XmlReader.h"

namespace norvu::PackageDownloadManager {

bool ActionBase::initialize(const std::string& actionXml) {
  const XmlReader action(actionXml);
  if (!action) {
    pdmLog().warn("Action", "Could not initialize the action xml");
    return false;
  }
  const auto sequence = action.find("//action/sequence_no");
  if (!sequence) {
    pdmLog().warn("Action", "Sequence number could not be determined for action");
    return false;
  }
  m_sequenceNumber = static_cast<std::uint32_t>(StringUtils::UTF8ToLong(*sequence));
  if (m_sequenceNumber == 0) {
    pdmLog().warn("Action", "Invalid sequence number specified for action");
    return false;
  }
  for (const XmlNode& data : action.nodes("//action/action_data/data")) {
    const auto fields = data.childTexts();
    const auto key = fields.find("key");
    if (key == fields.end()) continue;
    const auto value = fields.find("value");
    m_data.emplace(key->second, value == fields.end() ? std::string() : value->second);
  }
  return true;
}

}  // namespace norvu::PackageDownloadManager
