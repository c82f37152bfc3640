#include "apps/deeplinks/CampaignDataFetch.h"

#include <mutex>
#include <utility>

#include "core/ApplicationContext.h"
#include "core/ExternalGateway.h"
#include "os/Settings.h"
#include "platform/logging/Log.h"
#include "services/MerrowClient.h"
#include "ui/ContainerClient.h"

namespace {

constexpr Log kLog{"DeepLinkWorkflowExecutor"};

using Fetch = std::function<bool(const std::string&, const std::string&, std::string&)>;

std::mutex& fetchMutex() {
  static std::mutex mutex;
  return mutex;
}

Fetch& replacement() {
  static Fetch fetch;  // guarded by fetchMutex()
  return fetch;
}

}  // namespace

std::string defaultCampaignDataURL() {
  return os::settings()->merrowServiceURL + "/v1/fetchcontent";
}

void setCampaignDataFetchForTesting(Fetch fetch) {
  const std::lock_guard lock(fetchMutex());
  replacement() = std::move(fetch);
}

bool fetchCampaignData(const std::string& endpoint, const std::string& campaignKey, std::string& response) {
  Fetch fetch;
  {
    const std::lock_guard lock(fetchMutex());
    fetch = replacement();
  }
  if (fetch) return fetch(endpoint, campaignKey, response);
  // A client of its own for this fetch, addressed to the library itself; it keeps nothing on disk.
  ExternalGateway* gateway = ApplicationContext::GetInstance()->getExternalGateway();
  const MerrowClientInfo info{gateway->getAppletID(), gateway->getAppletVersion(), gateway->getAppletInstanceID(),
                              ORRIN_CAMPAIGN_DATA};
  ContainerClient containerClient(
      ContainerClientInfo{info.sourceAppletId, info.sourceAppletVersion, info.sourceAppletInstanceId,
                          info.sourceAppletId, "", info.sourceAppletVersion, ""},
      gateway);
  MerrowClient client(gateway, info, &containerClient, MerrowClient::ISO_8601_TEXT, {"OrrinExternal"}, false,
                      {{"campaignKey", campaignKey}});
  return client.refreshMerrowData(endpoint, response, ORRIN_CAMPAIGN_DATA, true, false);
}
