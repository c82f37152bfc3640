#pragma once

#include <gmock/gmock.h>

#include <string>
#include <vector>

/// Matches XML text with the same tree as `expected`, whatever its indentation and the order of its attributes.
testing::Matcher<const std::string&> SameXml(const std::string& expected);

/// Matches XML text in which `query` finds a node whose text matches `value`.
testing::Matcher<const std::string&> XmlAt(const std::string& query, const testing::Matcher<std::string>& value);

/// The names of the root's children, in order; none for text that does not parse.
std::vector<std::string> childNames(const std::string& xml);
