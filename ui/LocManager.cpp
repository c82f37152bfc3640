#include "ui/LocManager.h"

#include "core/ApplicationContext.h"
#include "core/ExternalGateway.h"
#include "core/MessageObject.h"
#include "core/ZetContainerCommonUtils.h"
#include "platform/xml/XmlBuilder.h"
#include "platform/xml/XmlReader.h"

namespace {

constexpr const char* kOwnAppletID = "ZetHearth_core";
constexpr const char* kOwnAppletVersion = "1.0";

}  // namespace

std::string LocManager::getLocale() {
  const std::lock_guard lock(m_mutex);
  if (m_locale.empty()) ZetContainerCommonUtils::getLocale(m_locale);
  return m_locale;
}

std::string LocManager::getLocalizedData(const std::string& key) {
  MessageObject request;
  request.targetType = "Applet";
  request.targetID = "LocManager_CoreExt";
  request.targetVersion = "1.0";
  request.sourceID = kOwnAppletID;
  request.sourceVersion = kOwnAppletVersion;
  request.message = "LocalizeData";
  request.xmlData = XmlBuilder("localize")
                        .add("appletID", kOwnAppletID)
                        .add("appletVersion", kOwnAppletVersion)
                        .add("path", ZetContainerCommonUtils::hostResourceFolder() + "/Dictionary")
                        .add(XmlBuilder("localizeData").add("data", key))
                        .str();
  const std::string reply = ApplicationContext::GetInstance()->getExternalGateway()->sendMessageToHost(request);
  if (reply == "<undefined/>") return "";
  return XmlReader(reply).text("/localizedData/data");
}
