#pragma once

#include <string>

/// Converts XML to compact JSON text: each element becomes a member named after it, attributes members "@name",
/// text a string (or a member "#text" beside attributes or other children), repeated names an array, and an empty
/// element null. Every value is a string. "" for text that is not XML; "{}" for an empty or null text.
std::string xml2json(const char* xml);
