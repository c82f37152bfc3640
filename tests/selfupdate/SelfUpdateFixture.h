#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/xml/XmlReader.h"
#include "selfupdate/SelfUpdateStateMachine.h"
#include "signin/UserProfileData.h"
#include "standins/packageservice/PackageService.h"
#include "tests/apps/InstallManagers.h"
#include "tests/ui/InProcessHost.h"

/// A library context whose package service is the loopback stand-in and whose install manager says that the
/// installed desktop app is 6.1.0, with a signed-in user and the auto-update preference answered by `preference`.
class SelfUpdateTest : public InProcessHostTest {
protected:
  SelfUpdateTest() {
    service.useFrom(sandbox);
    installMarl();
    context->getUserProfile()->setField(&UserProfileData::m_accessToken, std::string(kAccessToken));
    respond("GetValue", [this](const Sent& sent) {
      return XmlReader(sent.xmlData).text("/zetprefs/key") == "keepAppAlwaysUpToDate" ? preference : std::string();
    });
    respond("SetValue", [](const Sent&) { return std::string("Success"); });
  }

  void installMarl() const {
    managers.installMarl(
        "<Marl><package_installation_info><installed_package_element><name>TESSEL</name><version>6.1.0</version>"
        "</installed_package_element></package_installation_info></Marl>");
  }

  SelfUpdateStateMachine& machine() { return *SelfUpdateStateMachine::getInstance(); }

  /// The fields of each ingest event sent, oldest first.
  std::vector<std::map<std::string, std::string>> ingestEvents() const {
    std::vector<std::map<std::string, std::string>> events;
    for (const Sent& sent : host.sent("tessel.analytics.ingest.sendEvent")) {
      std::map<std::string, std::string> fields;
      const XmlReader event(sent.xmlData);
      for (const XmlNode& param : event.nodes("//eventParam")) fields[param.text("@name")] = param.text();
      events.push_back(std::move(fields));
    }
    return events;
  }

  /// The query of the last version request.
  std::string lastVersionQuery() const {
    const auto requests = service.versionRequests();
    if (requests.empty()) return "<none>";
    const std::string& target = requests.back().target;
    return target.substr(target.find('?') + 1);
  }

  static constexpr const char* kAccessToken = "secret-access-token";

  standins::PackageService service{sandbox.root()};
  InstallManagers managers{sandbox};
  std::string preference = "OFF";
};
