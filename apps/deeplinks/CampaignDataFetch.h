#pragma once

#include <functional>
#include <string>

/// The personalisation service's campaign endpoint when neither the container configuration nor the feature names
/// one.
std::string defaultCampaignDataURL();

/// Fetches the campaign cards of `campaignKey` from `endpoint` for this library's surface, always anew. False when
/// nothing could be had.
bool fetchCampaignData(const std::string& endpoint, const std::string& campaignKey, std::string& response);

/// Replaces the fetch, for tests of what the workflows do with the service's answers. An empty function restores it.
void setCampaignDataFetchForTesting(std::function<bool(const std::string&, const std::string&, std::string&)> fetch);
