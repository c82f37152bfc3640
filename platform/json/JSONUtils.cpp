#include "platform/json/JSONUtils.h"

#include <utility>

#include "platform/json/JsonView.h"
#include "platform/strings/StringUtils.h"
#include "platform/strings/Text.h"

namespace {

/// Appends `text` to a flattened rendering.
void appendFlat(std::string& out, const std::string& text) {
  if (!out.empty()) out += JSONUtils::kSeparator;
  out += text;
}

std::string rendered(const Json::Value& value, bool flatten) {
  std::string text;
  JSONUtils::jsonGetValue(value, text, "", flatten);
  return text;
}

}  // namespace

const Json::Value& JSONUtils::getJsonValueFromPath(const Json::Value& root, const std::string& path) {
  if (path.empty() || path == ".") return root;
  std::vector<std::string> pieces;
  StringUtils::SplitStrings(pieces, path, ".");
  JsonView current(root);
  for (const std::string& piece : pieces) {
    if (!current.isObject()) return JsonView().value();
    if (!piece.empty()) current = current[piece];
  }
  return current.value();
}

bool JSONUtils::jsonGetValue(const Json::Value& root, std::string& out, const std::string& path, bool flatten) {
  const JsonView value = getJsonValueFromPath(root, path);
  switch (value.type()) {
    case Json::nullValue: out.clear(); return true;
    case Json::intValue: {
      const Json::LargestInt number = value.value().asLargestInt();
      out = std::in_range<int>(number) ? std::to_string(number) : "Out of Range";
      return true;
    }
    case Json::uintValue: out = std::to_string(value.value().asLargestUInt()); return true;
    case Json::realValue: out = fixedText(value.asDouble(), 3); return true;
    case Json::stringValue: out = StringUtils::UTF8ToNative(value.asString()); return true;
    case Json::booleanValue: out = value.asBool() ? "true" : "false"; return true;
    case Json::arrayValue:
      if (!flatten) return false;
      for (const JsonView element : value.elements()) {
        const std::string text = rendered(element.value(), true);
        if (!text.empty()) appendFlat(out, text);
      }
      return true;
    case Json::objectValue:
      if (!flatten) return false;
      for (const std::string& name : value.memberNames()) {
        const std::string text = rendered(value.exactMember(name).value(), true);
        appendFlat(out, StringUtils::UTF8ToNative(name) + (text.empty() ? "" : "=" + text));
      }
      return true;
  }
  return false;
}

bool JSONUtils::jsonGetMap(const Json::Value& root, std::map<std::string, std::string>& out, const std::string& path,
                           unsigned int flags) {
  const JsonView object = getJsonValueFromPath(root, path);
  if (!object.isObject()) return false;
  const std::string prefix = path.empty() || path == "." ? "" : StringUtils::UTF8ToNative(path);
  bool stored = false;
  for (const std::string& name : object.memberNames()) {
    std::string text;
    if (!jsonGetValue(object.exactMember(name).value(), text, "", (flags & kFlatten) != 0)) continue;
    const std::string key = StringUtils::UTF8ToNative(name);
    out[(flags & kPrefixKeysWithPath) ? prefix + "." + key : key] = std::move(text);
    stored = true;
  }
  return stored;
}

bool JSONUtils::jsonGetArray(const Json::Value& root, std::vector<std::string>& out, const std::string& path,
                             bool flatten) {
  const JsonView array = getJsonValueFromPath(root, path);
  bool added = false;
  for (const JsonView element : array.elements()) {
    std::string text = rendered(element.value(), flatten);
    if (text.empty()) continue;
    out.push_back(std::move(text));
    added = true;
  }
  return added;
}
