#include "apps/deeplinks/CampaignDataFetch.h"

#include <mutex>
#include <utility>

#include "os/Settings.h"
#include "platform/logging/Log.h"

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
  // PENDING: MerrowClient (the personalisation client: campaign-data item, surface "OrrinExternal", context
  // parameter "campaignKey", ISO 8601 expiry, cache off, forced refresh), once it is on main.
  kLog.warn("The personalisation client is not available; no campaign data for %s", campaignKey.c_str());
  return false;
}
