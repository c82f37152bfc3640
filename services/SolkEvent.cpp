#include "services/SolkEvent.h"

#include "services/EventParamData.h"

namespace Analytics {

namespace {

/// The optional codes, with the names of their elements and ingest parameters.
struct OptionalCode {
  const char* elementName;
  const char* paramName;
  std::string SolkEvent::*field;
};

constexpr OptionalCode kOptionalCodes[] = {
    {"eventSubCode", "event_subcode", &SolkEvent::eventSubCode},
    {"userGuid", "userGuid", &SolkEvent::userGuid},
    {"eventReqActionCode", "eventReqActionCode", &SolkEvent::eventReqActionCode},
    {"userTID", "userTID", &SolkEvent::userTID},
    {"blob", "blob", &SolkEvent::blob},
};

// The ingest service files an event under these unless the caller gave its own.
const EventParams kDefaultIngestParams = {
    {"event.workflow", "Debug"}, {"event.subtype", "log"}, {"event.subcategory", "Yarrow"}, {"event.type", "debug"}};

}  // namespace

bool SolkEvent::addEventAttribute(const char* name, const char* value) {
  return addPair(attributes, name, value);
}

bool SolkEvent::addIngestAttribute(const char* name, const char* value) {
  return addPair(ingestAttributes, name, value);
}

bool SolkEvent::toXMLString(std::string& xml) const {
  XmlBuilder event("event");
  event.add("eventCode", eventCode);
  for (const auto& code : kOptionalCodes) event.addUnlessEmpty(code.elementName, this->*code.field);
  XmlBuilder paramData("eventParamData");
  addEventParams(paramData, attributes);
  xml = event.add(paramData).pretty();
  return true;
}

bool SolkEvent::toIngestXMLString(std::string& xml) {
  attributes.emplace_back("event_code", eventCode);
  for (const auto& code : kOptionalCodes) {
    if (!(this->*code.field).empty()) attributes.emplace_back(code.paramName, this->*code.field);
  }
  if (ingestAttributes.size() < 4) {
    ingestAttributes.insert(ingestAttributes.end(), kDefaultIngestParams.begin(), kDefaultIngestParams.end());
  }
  XmlBuilder paramData("eventParamData");
  addEventParams(paramData, attributes, "yarrow.");
  addEventParams(paramData, ingestAttributes);
  xml = XmlBuilder("event").add(paramData).pretty();
  return true;
}

}  // namespace Analytics
