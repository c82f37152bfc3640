#include "services/NetworkPreferences.h"

#include "platform/xml/XmlBuilder.h"
#include "platform/xml/XmlReader.h"

namespace {

// The XML code of each proxy type: the peers number them the other way round.
constexpr const char* kTypeCodes[] = {"2", "1", "0"};

}  // namespace

void NetworkPreferences::parseNetworkPrefs(const std::string& xml) {
  const XmlReader document(xml);
  if (!document) return;
  m_passwordNeeded = false;
  const XmlNode preferences = document.node("/response/preferences");
  const std::string code = preferences.text("proxytype");
  m_proxyType = code == "2" ? SERVER_AND_PORT : code == "1" ? MODE_1 : MODE_2;
  if (m_proxyType != SERVER_AND_PORT) return;
  // A missing element leaves its field as it was.
  preferences.read("proxyserver", m_proxyServer);
  preferences.read("proxyport", m_proxyPort);
  if (preferences.text("passwordneeded") != "true") return;
  m_passwordNeeded = true;
  preferences.read("proxyuser", m_proxyUser);
  preferences.read("proxypassword", m_proxyPassword);
}

std::string NetworkPreferences::getNetworkPrefsString() const {
  const bool known = m_proxyType >= SERVER_AND_PORT && m_proxyType <= MODE_2;
  XmlBuilder preferences("preferences");
  preferences.add("proxytype", known ? kTypeCodes[m_proxyType] : "");
  if (m_proxyType == SERVER_AND_PORT) {
    preferences.add("proxyserver", m_proxyServer)
        .add("proxyport", m_proxyPort)
        .add("passwordneeded", m_passwordNeeded ? "true" : "false");
    if (m_passwordNeeded) preferences.add("proxyuser", m_proxyUser).add("proxypassword", m_proxyPassword);
  }
  return XmlBuilder("response").add(preferences).pretty();
}
