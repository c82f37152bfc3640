#include "services/EventParamData.h"

namespace Analytics {

void addEventParams(XmlBuilder& paramData, const EventParams& params, std::string_view prefix) {
  for (const auto& [name, value] : params) {
    paramData.add(XmlBuilder("eventParam", value).attribute("name", std::string(prefix) + name));
  }
}

bool addPair(EventParams& params, const char* name, const char* value) {
  if (!name || !value) return false;
  params.emplace_back(name, value);
  return true;
}

}  // namespace Analytics
