#pragma once

#include <json/value.h>

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

/// Reads a JSON value without ever throwing. Member names match without regard to ASCII case, as everywhere in the
/// library's JSON; a missing member, an index out of range or a step into a value of the wrong kind gives a null
/// view, and a value of the wrong kind reads as the fallback. Valid while the value it looks at lives and does not
/// change.
///
///     Json::Value reply;
///     if (!parseJson(body, reply)) return false;
///     const JsonView root(reply);
///     const std::string user = root["userId"].asString();        // also finds "UserID"
///     for (const JsonView account : root["serviceAccounts"].elements()) use(account["serviceCode"].asString());
class JsonView {
public:
  /// A null view.
  JsonView();
  JsonView(const Json::Value& value);  // NOLINT(google-explicit-constructor): a view is what the value reads as

  /// The member of that name; an exact match first, else the first that differs only in case.
  JsonView operator[](std::string_view name) const;
  JsonView operator[](const char* name) const { return (*this)[std::string_view(name)]; }
  JsonView operator[](const std::string& name) const { return (*this)[std::string_view(name)]; }
  /// The element at `index` of an array.
  template <std::integral Index>
  JsonView operator[](Index index) const {
    return std::cmp_less(index, 0) ? JsonView() : element(static_cast<std::uint64_t>(index));
  }
  /// The member of exactly that name, for the few keys that are matched with their case.
  JsonView exactMember(const std::string& name) const;
  bool isMember(std::string_view name) const { return !(*this)[name].isNull(); }

  const Json::Value& value() const { return *m_value; }
  Json::ValueType type() const { return m_value->type(); }
  bool isNull() const { return m_value->isNull(); }
  bool isObject() const { return m_value->isObject(); }
  bool isArray() const { return m_value->isArray(); }
  bool isString() const { return m_value->isString(); }
  bool isBool() const { return m_value->isBool(); }
  /// An int, a uint or a real.
  bool isNumber() const { return m_value->isNumeric() && !m_value->isBool(); }
  /// Elements of an array, members of an object, 0 for anything else.
  Json::ArrayIndex size() const;

  /// Names of an object's members, in case-blind ascending order; none for anything else.
  std::vector<std::string> memberNames() const;
  /// Elements of an array, in order; none for anything else.
  std::vector<JsonView> elements() const;

  /// A string itself, a number in decimal, a boolean "true" or "false", null as ""; the fallback for an array or an
  /// object.
  std::string asString(const std::string& fallback = "") const;
  /// A number in range (a real is truncated), a boolean as 0 or 1, null as 0; the fallback for anything else,
  /// strings included.
  int asInt(int fallback = 0) const;
  std::uint32_t asUInt(std::uint32_t fallback = 0) const;
  std::int64_t asInt64(std::int64_t fallback = 0) const;
  std::uint64_t asUInt64(std::uint64_t fallback = 0) const;
  /// A number as it is, a boolean as 0 or 1, null as 0.
  double asDouble(double fallback = 0) const;
  /// A boolean, or a number that is not 0; null as false.
  bool asBool(bool fallback = false) const;

private:
  JsonView element(std::uint64_t index) const;

  const Json::Value* m_value;
};

/// Parses JSON text leniently (comments allowed, any value as the root) into `root`. Members whose names differ only
/// in case become one, under the name written first, with the value written last. False, and `root` kept, for text
/// that is not one JSON value.
bool parseJson(std::string_view text, Json::Value& root);

/// Sets the member `name` of `object` (made an object when it is null), replacing one whose name differs only in case
/// under that member's name. False, and nothing set, when `object` is neither null nor an object.
bool setJsonMember(Json::Value& object, std::string_view name, Json::Value value);

/// Compact JSON on one line followed by a line feed.
std::string toFastJson(const Json::Value& value);
/// Compact JSON without the line feed.
std::string toCompactJson(const Json::Value& value);
/// Indented JSON.
std::string toStyledJson(const Json::Value& value);
