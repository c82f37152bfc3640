#include "services/IngestEvent.h"

#include "services/EventParamData.h"

namespace Analytics {

bool IngestEvent::addEventAttribute(const char* name, const char* value) {
  return addPair(attributes, name, value);
}

bool IngestEvent::toXMLString(std::string& xml) const {
  XmlBuilder paramData("eventParamData");
  addEventParams(paramData, attributes);
  xml = XmlBuilder("event").addUnlessEmpty("projectName", projectName).add(paramData).pretty();
  return true;
}

}  // namespace Analytics
