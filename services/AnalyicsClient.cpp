#include "services/AnalyicsClient.h"

#include <algorithm>
#include <functional>

#include "core/ApplicationContext.h"
#include "core/ExternalGateway.h"
#include "core/MessageObject.h"
#include "platform/http/HTTPUserAgent.h"
#include "platform/logging/Log.h"
#include "platform/xml/XmlBuilder.h"
#include "services/IngestEvent.h"
#include "services/SolkEvent.h"
#include "signin/profile/UserProfileData.h"

namespace {

constexpr Log kLog{"AnalyicsClient"};

constexpr const char* kEventMessage = "tessel.analytics.solk.sendEvent";
constexpr const char* kIngestMessage = "tessel.analytics.ingest.sendEvent";

using MoreInfo = AnalyicsClient::AnalyticsMoreInfo;
using Analytics::SolkEvent;

void add(SolkEvent& event, const char* name, const std::string& value) {
  event.addEventAttribute(name, value.c_str());
}

void addSelfUpdate(SolkEvent& event, const MoreInfo& info) {
  add(event, "TESSEL_Install_Mode", info.installMode);
  add(event, "TESSEL_RUNNEL_Version", info.runnelVersion);
  add(event, "TESSEL_Version_Downloading", info.versionDownloading);
  add(event, "TESSEL_Version_On_Machine", info.versionOnMachine);
}

ApplicationContext* fullContext(BaseContext* context) {
  return dynamic_cast<ApplicationContext*>(context);
}

}  // namespace

/// The attributes that one kind of event carries of its own.
struct AnalyicsClient::EventAttributes {
  std::vector<const char*> events;
  std::function<void(AnalyicsClient&, SolkEvent&, const MoreInfo&)> add;
};

const std::vector<AnalyicsClient::EventAttributes>& AnalyicsClient::eventAttributes() {
  static const std::vector<EventAttributes> table = {
      {{TESSEL_SIGN_IN_PROMPT},
       [](AnalyicsClient& client, SolkEvent& event, const MoreInfo&) {
         add(event, "Tamsel_Found_Token", client.foundToken() ? "Yes" : "No");
       }},
      {{TESSEL_EULA_PROMPT},
       [](AnalyicsClient& client, SolkEvent& event, const MoreInfo&) {
         const ApplicationContext* context = fullContext(client.m_context);
         add(event, "Tamsel_User_EULA_Language", context ? context->m_eulaLanguage.get() : "");
       }},
      {{TESSEL_DESKTOPAPP_LAUNCH, TESSEL_HEADLESS_LAUNCH},
       [](AnalyicsClient& client, SolkEvent& event, const MoreInfo& info) {
         client.m_productId = info.productId;
         add(event, "Product_Version", norvu::Starloom::kApplicationVersion);
       }},
      {{TESSEL_MKT_CONTEXT},
       [](AnalyicsClient& client, SolkEvent& event, const MoreInfo& info) {
         const ApplicationContext* context = fullContext(client.m_context);
         add(event, "Marketing_Context", context ? context->m_marketingContext.get() : "");
         add(event, "Error_Type", info.errorType);
         add(event, "Error_Code", info.errorCode);
       }},
      {{TESSEL_SYNC_ACTION_AND_STATE},
       [](AnalyicsClient&, SolkEvent& event, const MoreInfo& info) {
         add(event, "TESSEL_Sync_Action", info.syncAction);
         add(event, "TESSEL_Action_Triggered_From", info.actionTriggeredFrom);
       }},
      {{TESSEL_SIGN_IN_ACTION},
       [](AnalyicsClient&, SolkEvent& event, const MoreInfo& info) {
         add(event, "TESSEL_Sign_In_Action_Taken", info.signInActionTaken);
       }},
      {{TESSEL_BOOTSTRAP_SELF_UPDATE_ACTION},
       [](AnalyicsClient&, SolkEvent& event, const MoreInfo& info) {
         add(event, "TESSEL_ActionAtUpdatePrompt", info.actionAtUpdatePrompt);
       }},
      {{TESSEL_APPS_VISIT, TESSEL_HOME_VISIT, TESSEL_FILES_VISIT, TESSEL_FONTS_VISIT, TESSEL_GALLETA_VISIT,
        TESSEL_ASSETS_VISIT},
       [](AnalyicsClient& client, SolkEvent& event, const MoreInfo&) {
         add(event, "TESSEL_Uptodate", client.m_context->isAutoUpdateOn() ? "Yes" : "No");
       }},
      {{TESSEL_SELF_UPDATE_INIT_START},
       [](AnalyicsClient&, SolkEvent& event, const MoreInfo& info) { addSelfUpdate(event, info); }},
      {{TESSEL_SELF_UPDATE_INIT_FAILURE},
       [](AnalyicsClient&, SolkEvent& event, const MoreInfo& info) {
         addSelfUpdate(event, info);
         add(event, "Error_Code", info.errorCode);
       }},
      {{TESSEL_SIGN_OUT},
       [](AnalyicsClient&, SolkEvent& event, const MoreInfo& info) {
         add(event, "TESSEL_Signout_Reason", info.errorCode);
       }},
  };
  return table;
}

bool AnalyicsClient::foundToken() const {
  const UserProfileData* profile = m_context->getUserProfile();
  return profile && profile->m_foundToken;
}

void AnalyicsClient::send(const std::string& message, const std::string& payload, bool sync, Secrecy secrecy) {
  ExternalGateway* gateway = m_context->getExternalGateway();
  kLog.trace("sendMessageToOskel: %s", message.c_str());
  MessageObject request;
  request.targetType = "Applet";
  request.targetID = "Analytics_CoreExt";
  request.targetVersion = "1.0";
  request.message = message;
  request.xmlData = payload;
  request.enableLog = secrecy == Secrecy::Public;
  // A message that carries credentials is logged by its name alone.
  const std::string logged = secrecy == Secrecy::Public ? request.ConvertToXMLString(true) : message;
  if (sync) {
    kLog.trace("Sending Sync Message => %s", logged.c_str());
    gateway->sendSyncMessageToApplet(request);
  } else {
    kLog.trace("Sending ASync Message => %s", logged.c_str());
    gateway->sendAsyncMessageToApplet(request);
  }
}

void AnalyicsClient::sendMessageToOskel(const std::string& message, const std::string& payload, bool sync) {
  send(message, payload, sync, Secrecy::Public);
}

void AnalyicsClient::trackEvent(const std::string& eventName, const AnalyticsMoreInfo& moreInfo,
                                const Attributes* attributes, const std::string& userGuid, const std::string& subCode,
                                bool sync) {
  SolkEvent event;
  event.eventCode = eventName;
  event.eventSubCode = subCode;
  if (!userGuid.empty()) event.userGuid = userGuid;

  for (const EventAttributes& row : eventAttributes()) {
    if (std::ranges::none_of(row.events, [&](const char* name) { return eventName == name; })) continue;
    row.add(*this, event, moreInfo);
    break;
  }
  if (attributes) {
    for (const auto& [name, value] : *attributes) add(event, name.c_str(), value);
  }
  add(event, "Product_ID", m_productId);

  std::string form;
  event.toXMLString(form);
  kLog.trace("Sending Solk request for %s ...", eventName.c_str());
  sendMessageToOskel(kEventMessage, form, sync);

  form.clear();
  event.toIngestXMLString(form);
  kLog.trace("Sending Solk to ingest request for %s ...", eventName.c_str());
  sendMessageToOskel(kIngestMessage, form, sync);
}

void AnalyicsClient::trackIngestEvent(const Attributes* attributes, const std::string& projectName) {
  if (!attributes) return;
  Analytics::IngestEvent event;
  event.projectName = projectName;
  for (const auto& [name, value] : *attributes) event.addEventAttribute(name.c_str(), value.c_str());
  std::string form;
  event.toXMLString(form);
  kLog.trace("Sending Ingest request");
  sendMessageToOskel(kIngestMessage, form, false);
}

void AnalyicsClient::saveNetworkPrefs(const std::string& networkPrefsXml) {
  // The preferences may hold the proxy password: no trace line, and the host is asked not to log it either.
  MessageObject request;
  request.targetType = "Applet";
  request.targetID = "Analytics_CoreExt";
  request.targetVersion = "1.0";
  request.message = "tessel.analytics.solk.networkPreferences";
  request.xmlData = networkPrefsXml;
  request.enableLog = false;
  m_context->getExternalGateway()->sendAsyncMessageToApplet(request);
}

void AnalyicsClient::updateProxyCredentials(const std::string& message, const std::string& payload) {
  send(message, payload, false, Secrecy::Credentials);
}

void AnalyicsClient::setRunnelWorkflowID(const std::string& workflowId) {
  sendMessageToOskel("SetRunnelWorkflowID", XmlBuilder("runnelWorkflowID", workflowId).str(), false);
}

void AnalyicsClient::setRunnelInstallerWorkflowID(const std::string& workflowId) {
  sendMessageToOskel("SetRunnelInstallerWorkflowID", XmlBuilder("runnelInstallerWorkflowID", workflowId).str(), false);
}

void AnalyicsClient::setOrrinVersion(const std::string& version) {
  sendMessageToOskel("SetOrrinVersion", XmlBuilder("orrinVersion", version).str(), true);
}
