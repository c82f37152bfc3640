#pragma once

#include <string>

#include "services/SolkEvent.h"

namespace Analytics {

/// An event for the ingest service alone, its parameters written as they stand.
class IngestEvent {
public:
  /// Appends a pair and answers true; a null pointer appends nothing and answers false.
  bool addEventAttribute(const char* name, const char* value);
  bool toXMLString(std::string& xml) const;

  EventParams attributes;
  std::string projectName;
};

}  // namespace Analytics
