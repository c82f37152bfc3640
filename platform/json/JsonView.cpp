#include "platform/json/JsonView.h"

#include <json/reader.h>
#include <json/writer.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <memory>
#include <utility>

#include "os/Immortal.h"
#include "platform/strings/Text.h"

namespace {

const Json::Value& nullJson() {
  static os::Immortal<const Json::Value> null;
  return *null;
}

char lowered(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool lessIgnoringCase(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(lowered(x)) < static_cast<unsigned char>(lowered(y));
  });
}

/// The name of the member that matches `name` without regard to case: an exact match first.
const char* findMemberName(const Json::Value& object, std::string_view name, std::string& found) {
  if (object.find(name.data(), name.data() + name.size())) {
    found = name;
    return found.c_str();
  }
  for (auto member = object.begin(); member != object.end(); ++member) {
    const char* end = nullptr;
    const char* begin = member.memberName(&end);
    if (begin && equalIgnoringCase(std::string_view(begin, static_cast<std::size_t>(end - begin)), name)) {
      found.assign(begin, end);
      return found.c_str();
    }
  }
  return nullptr;
}

/// A number in the range of T, truncated; null as 0 and a boolean as 0 or 1.
template <typename T>
T integral(const Json::Value& value, T fallback) {
  switch (value.type()) {
    case Json::nullValue: return 0;
    case Json::booleanValue: return value.asBool() ? 1 : 0;
    case Json::intValue: {
      const Json::LargestInt number = value.asLargestInt();
      return std::in_range<T>(number) ? static_cast<T>(number) : fallback;
    }
    case Json::uintValue: {
      const Json::LargestUInt number = value.asLargestUInt();
      return std::in_range<T>(number) ? static_cast<T>(number) : fallback;
    }
    case Json::realValue: {
      const double number = std::trunc(value.asDouble());
      constexpr auto lowest = static_cast<double>(std::numeric_limits<T>::min());
      constexpr double beyond = static_cast<double>(std::numeric_limits<T>::max()) + 1.0;
      return number >= lowest && number < beyond ? static_cast<T>(number) : fallback;
    }
    default: return fallback;
  }
}

/// Joins members whose names differ only in case, as a reader that compares names that way would have read them:
/// the name written first, the value written last.
void mergeCaseVariants(Json::Value& value) {
  if (!value.isArray() && !value.isObject()) return;
  for (Json::Value& child : value) mergeCaseVariants(child);
  if (!value.isObject()) return;

  std::vector<std::string> names = value.getMemberNames();
  std::stable_sort(names.begin(), names.end(), lessIgnoringCase);
  for (auto first = names.begin(); first != names.end();) {
    const auto last =
        std::find_if(first, names.end(), [&](const auto& name) { return !equalIgnoringCase(name, *first); });
    if (last - first > 1) {
      const auto offset = [&](const std::string& name) { return value[name].getOffsetStart(); };
      const auto byOffset = [&](const std::string& a, const std::string& b) { return offset(a) < offset(b); };
      const std::string firstWritten = *std::min_element(first, last, byOffset);
      Json::Value lastWritten = std::move(value[*std::max_element(first, last, byOffset)]);
      for (auto name = first; name != last; ++name) value.removeMember(*name);
      value[firstWritten] = std::move(lastWritten);
    }
    first = last;
  }
}

std::string written(const Json::Value& value, const char* indentation) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = indentation;
  builder["emitUTF8"] = true;
  return Json::writeString(builder, value);
}

}  // namespace

JsonView::JsonView() : m_value(&nullJson()) {}

JsonView::JsonView(const Json::Value& value) : m_value(&value) {}

JsonView JsonView::operator[](std::string_view name) const {
  if (!isObject()) return {};
  std::string found;
  if (!findMemberName(*m_value, name, found)) return {};
  return *m_value->find(found.data(), found.data() + found.size());
}

JsonView JsonView::element(std::uint64_t index) const {
  if (!isArray() || index >= m_value->size()) return {};
  return (*m_value)[static_cast<Json::ArrayIndex>(index)];
}

JsonView JsonView::exactMember(const std::string& name) const {
  const Json::Value* member = isObject() ? m_value->find(name.data(), name.data() + name.size()) : nullptr;
  return member ? JsonView(*member) : JsonView();
}

Json::ArrayIndex JsonView::size() const {
  return isArray() || isObject() ? m_value->size() : 0;
}

std::vector<std::string> JsonView::memberNames() const {
  if (!isObject()) return {};
  std::vector<std::string> names = m_value->getMemberNames();
  std::stable_sort(names.begin(), names.end(), lessIgnoringCase);
  return names;
}

std::vector<JsonView> JsonView::elements() const {
  if (!isArray()) return {};
  return {m_value->begin(), m_value->end()};
}

std::string JsonView::asString(const std::string& fallback) const {
  return isArray() || isObject() ? fallback : m_value->asString();
}

int JsonView::asInt(int fallback) const {
  return integral(*m_value, fallback);
}

std::uint32_t JsonView::asUInt(std::uint32_t fallback) const {
  return integral(*m_value, fallback);
}

std::int64_t JsonView::asInt64(std::int64_t fallback) const {
  return integral(*m_value, fallback);
}

std::uint64_t JsonView::asUInt64(std::uint64_t fallback) const {
  return integral(*m_value, fallback);
}

double JsonView::asDouble(double fallback) const {
  if (isNull()) return 0;
  return isBool() || isNumber() ? m_value->asDouble() : fallback;
}

bool JsonView::asBool(bool fallback) const {
  if (isNull()) return false;
  return isBool() || isNumber() ? m_value->asBool() : fallback;
}

bool parseJson(std::string_view text, Json::Value& root) {
  Json::CharReaderBuilder builder;
  builder["collectComments"] = false;
  builder["allowComments"] = true;
  builder["strictRoot"] = false;
  builder["failIfExtra"] = true;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value parsed;
  try {
    if (!reader->parse(text.data(), text.data() + text.size(), &parsed, nullptr)) return false;
    mergeCaseVariants(parsed);
  } catch (const std::exception&) {
    return false;  // nested too deeply
  }
  root = std::move(parsed);
  return true;
}

bool setJsonMember(Json::Value& object, std::string_view name, Json::Value value) {
  if (object.isNull()) object = Json::Value(Json::objectValue);
  if (!object.isObject()) return false;
  std::string found;
  object[findMemberName(object, name, found) ? found : std::string(name)] = std::move(value);
  return true;
}

std::string toFastJson(const Json::Value& value) {
  return written(value, "") + "\n";
}

std::string toCompactJson(const Json::Value& value) {
  return written(value, "");
}

std::string toStyledJson(const Json::Value& value) {
  return written(value, "   ");
}
