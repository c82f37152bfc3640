/*
 * Reports on deep-link workflows in two ways: ingest analytics and an error notification in the
 * tray. sendAnalyticsEvent() turns a workflow record into one flat map of fields, and
 * sendAnalyticsErrorEvent() goes through it with a fixed type and subtype. showErrorExperience()
 * is separate: it sends no analytics, so a caller that wants both must call both. The functions
 * use no member state, and reach the clients they need through the ApplicationContext singleton.
 */
#include <array>
#include <string_view>
#include <utility>

#include "apps/HearthcoreCommonUtils.h"
#include "apps/deeplinks/DeepLinkManager.h"
#include "core/ApplicationContext.h"
#include "platform/logging/Log.h"
#include "platform/xml/XmlBuilder.h"
#include "ui/ContainerUIClient.h"
#include "ui/NotificationManagerClient.h"
#include "ui/TrayNotificationData.h"

namespace {

constexpr Log kLog{"DeepLinkManager"};

using norvu::Hearthcore::HearthcoreCommonUtils;

constexpr const char* kTitleId = "$$$/Dunmore/CampaignErrorNotificationTitle";
constexpr const char* kGenericMessageId = "$$$/Dunmore/CampaignErrorNotificationMessageGeneric";
// Errors that have a message of their own. An error type missing from this table gets the generic
// text, so a new DeepLinkErrorType works without an entry.
constexpr std::array<std::pair<DeepLinkErrorType, const char*>, 2> kMessageIds{{
    {DEEPLINK_ERROR_NOT_APPLICABLE, "$$$/Dunmore/CampaignErrorNotificationMessageNotApplicable"},
    {DEEPLINK_ERROR_APPS_PANEL_HIDDEN, "$$$/Dunmore/CampaignErrorNotificationMessageAppsHidden"},
}};

const char* messageIdFor(DeepLinkErrorType errorType) {
  for (const auto& [type, id] : kMessageIds) {
    if (type == errorType) return id;
  }
  return kGenericMessageId;
}

}  // namespace

void DeepLinkManager::sendAnalyticsEvent(const DeepLinkWorkflowData& data, const std::string& type,
                                         const std::string& subtype,
                                         const std::map<std::string, std::string>& extraFields) {
  kLog.info("Sending analytics event type:%s subtype:%s", type.c_str(), subtype.c_str());
  // Three layers fill the map, later ones replacing earlier ones: the caller's extra fields, the
  // fixed fields below, then the record's additional parameters. An extra field called
  // "event.type" is therefore lost to the type argument.
  std::map<std::string, std::string> fields = extraFields;
  fields["event.context_sequence"] = "deeplink";
  fields["event.workflow"] = "Deep Link";
  fields["event.subcategory"] = "Unknown";
  fields["event.type"] = type;
  fields["event.subtype"] = subtype;
  // getWorkflowParam() gives "" for a missing parameter, so content.id and content.type are sent
  // even when the workflow names no product.
  fields["content.id"] = data.getWorkflowParam("sapCode");
  fields["content.type"] = data.getWorkflowParam("workflow");
  fields["content.action"] = data.m_workflowId;
  fields["exp.campaign_id"] = data.m_campaignKey;
  // Runs last, so a campaign can replace a field set above by using the same name.
  for (const auto& [name, value] : data.m_additionalAnalyticsParams) fields[name] = value;
  ApplicationContext::GetInstance()->sendIngestAnalytics(fields);
}

void DeepLinkManager::sendAnalyticsErrorEvent(const DeepLinkWorkflowData& data, const std::string& errorType,
                                              const std::string& errorDescription) {
  sendAnalyticsEvent(data, "error", "process",
                     {{"event.error_type", errorType}, {"event.error_desc", errorDescription}});
}

bool DeepLinkManager::showErrorExperience(const DeepLinkErrorType& errorType, const std::string& errorCode) {
  kLog.info("showErrorExperience: ErrorType:%d ErrorCode:%s", static_cast<int>(errorType), errorCode.c_str());
  // A user who cancelled needs no error message; this counts as handled.
  if (errorType == DEEPLINK_ERROR_USER_CANCELLED) return true;

  ApplicationContext& context = *ApplicationContext::GetInstance();
  TrayNotificationData notification;
  notification.iconType = TrayNotificationData::error;
  // Both texts are localized here, which is why the context below carries "0" for translateTitle
  // and translateMessage.
  notification.title = HearthcoreCommonUtils::GetLocalizedStringForID(kTitleId);
  notification.message = HearthcoreCommonUtils::GetLocalizedStringForID(messageIdFor(errorType));
  notification.onActionMessage = "LaunchUIIfNotRunning";
  context.getUIClient()->fillClientInfo(notification.receiver);
  // Repeats the title and message inside the XML, so both must be set before this point.
  notification.context = XmlBuilder("notificationContext")
                             .add("translateTitle", "0")
                             .add("titleLabel", notification.title)
                             .add("translateMessage", "0")
                             .add("messageLabel", notification.message)
                             .add("requestid", "")
                             .add("requestContext", "")
                             .add("notificationType", "error")
                             .add("messageValues", "")
                             .str();
  context.getNotificationManagerClient()->showTrayNotification(notification, true, false);
  return true;
}
