#pragma once

#include <string_view>

#include "platform/xml/XmlBuilder.h"
#include "services/SolkEvent.h"

namespace Analytics {

/// Appends one `eventParam` for each pair to `paramData`, its name after `prefix`.
void addEventParams(XmlBuilder& paramData, const EventParams& params, std::string_view prefix = "");

/// Appends a pair unless a pointer is null.
bool addPair(EventParams& params, const char* name, const char* value);

}  // namespace Analytics
