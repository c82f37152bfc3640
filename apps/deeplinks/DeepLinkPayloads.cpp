/*
 * Flattens a workflow record's campaign key and analytics map into one XML element, returned by
 * value to the caller.
 */
#include "apps/deeplinks/DeepLinkPayloads.h"

#include "apps/deeplinks/DeepLinkWorkflowData.h"

XmlBuilder deepLinkAnalyticsElement(const std::string& name, const DeepLinkWorkflowData& data, const char* surfaceId) {
  XmlBuilder element(name);
  element.add("campaignKey", data.m_campaignKey);
  if (surfaceId) element.add("surfaceId", surfaceId);
  element.addAll(data.m_additionalAnalyticsParams);
  return element;
}
