#pragma once

#include <map>
#include <string>

/// The arguments of a self-update run, ordered by key.
struct SelfUpdateData {
  std::map<std::string, std::string> arguments;
};

/// `<SelfUpdateData><arguments>` with one `<argument><key/><value/></argument>` per entry, in key order.
std::string selfUpdateDataToXmlString(const SelfUpdateData& data);
