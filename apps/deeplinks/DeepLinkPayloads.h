#pragma once

#include <string>

#include "platform/xml/XmlBuilder.h"

class DeepLinkWorkflowData;

/// The campaign's analytics fields that the UI and the apps panel are given: the campaign key, then, when
/// `surfaceId` is set, the surface, then every additional field. A field whose name XML does not allow is left out.
XmlBuilder deepLinkAnalyticsElement(const std::string& name, const DeepLinkWorkflowData& data, const char* surfaceId);
