#include "selfupdate/RunnelLauncher.h"

#include "platform/xml/XmlReader.h"

namespace norvu::Hearthcore::RunnelLauncher {

bool serviceStartedLauncher(const std::string& responseXml) {
  const XmlReader answer(responseXml);
  return answer.text("/output/retCode") == "Success" && answer.text("/output/errCode") == "0";
}

}  // namespace norvu::Hearthcore::RunnelLauncher
