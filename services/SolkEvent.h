#pragma once

#include <string>
#include <utility>
#include <vector>

namespace Analytics {

/// Name and value pairs in the order they were added; a name may come twice.
using EventParams = std::vector<std::pair<std::string, std::string>>;

/// One analytics event, written once in its event form and then once in its ingest form.
class SolkEvent {
public:
  /// Each appends a pair and answers true; a null pointer appends nothing and answers false.
  bool addEventAttribute(const char* name, const char* value);
  bool addIngestAttribute(const char* name, const char* value);

  /// The event form: the codes as elements, the attributes as parameters.
  bool toXMLString(std::string& xml) const;
  /// The ingest form: every value as a parameter. It moves the codes into the attributes and adds the default
  /// ingest parameters, so it comes after the event form, and only once.
  bool toIngestXMLString(std::string& xml);

  EventParams attributes;
  EventParams ingestAttributes;
  std::string eventCode;
  std::string eventSubCode;
  std::string userGuid;
  std::string eventReqActionCode;
  std::string userTID;
  std::string blob;
};

}  // namespace Analytics
