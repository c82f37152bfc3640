// The manipulation half of StringUtils: splitting, joining, regular expressions, versions, gunzip and queries.

#include <boost/regex.hpp>
#include <zlib.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <exception>
#include <tuple>

#include "platform/strings/StringUtils.h"

namespace {

/// The pattern compiled as the caller asked; throws for an invalid one.
boost::regex compile(const std::string& pattern, bool caseSensitive) {
  const boost::regex::flag_type flags = caseSensitive ? boost::regex::perl : boost::regex::perl | boost::regex::icase;
  return boost::regex(StringUtils::NativeToUTF8(pattern), flags);
}

}  // namespace

void StringUtils::Replace(std::string& text, const std::string& what, const std::string& with) {
  if (what.empty()) return;
  std::size_t at = text.find(what);
  if (at == std::string::npos) return;
  // Built anew in one pass: replacing in place would move the rest of the text once for every hit.
  std::string replaced;
  replaced.reserve(text.size());
  std::size_t from = 0;
  for (; at != std::string::npos; at = text.find(what, from)) {
    replaced.append(text, from, at - from).append(with);
    from = at + what.size();
  }
  replaced.append(text, from, std::string::npos);
  text = std::move(replaced);
}

int StringUtils::SplitStrings(std::vector<std::string>& tokens, const std::string& text, const std::string& separator) {
  tokens.clear();
  if (text.empty()) return 0;
  if (separator.empty()) {
    tokens.push_back(text);
    return 1;
  }
  std::size_t from = 0;
  for (std::size_t at = text.find(separator); at != std::string::npos; at = text.find(separator, from)) {
    tokens.push_back(text.substr(from, at - from));
    from = at + separator.size();
  }
  tokens.push_back(text.substr(from));
  return static_cast<int>(tokens.size());
}

int StringUtils::SplitStrings(std::vector<std::string>& tokens, const std::string& text,
                              const std::vector<std::string>& separators) {
  const std::size_t before = tokens.size();
  tokens.push_back(text);
  for (bool split = true; split;) {
    split = false;
    const std::string last = tokens.back();
    for (const std::string& separator : separators) {
      const std::size_t at = separator.empty() ? std::string::npos : last.find(separator);
      if (at == std::string::npos) continue;
      tokens.back() = last.substr(0, at);
      std::string rest = last.substr(at + separator.size());
      if (rest.empty()) continue;  // the next separator still looks at the whole of `last`
      tokens.push_back(std::move(rest));
      split = true;
      break;
    }
  }
  return static_cast<int>(tokens.size() - before);
}

std::string StringUtils::CombineStrings(const std::vector<std::string>& items, const std::string& separator) {
  std::string combined;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) combined += separator;
    combined += items[i];
  }
  return combined;
}

std::string StringUtils::Trim(const std::string& text, const std::string& characters) {
  const std::size_t first = text.find_first_not_of(characters);
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(characters) - first + 1);
}

std::string StringUtils::ToLower(const std::string& text) {
  std::string lower = text;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

std::string StringUtils::ToUpper(const std::string& text) {
  std::string upper = text;
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

std::string StringUtils::StdStringFromStringWithFormat(const char* format, ...) {
  char buffer[4096];
  std::va_list values;
  va_start(values, format);
  const int length = std::vsnprintf(buffer, sizeof buffer, format, values);
  va_end(values);
  return length < 0 ? std::string() : std::string(buffer);
}

std::string& StringUtils::AppendQuotedString(std::string& list, const std::string& value) {
  if (!list.empty()) list += ',';
  std::string quoted = value;
  Replace(quoted, "'", "''");
  list += '\'' + quoted + '\'';
  return list;
}

bool StringUtils::MatchRegularExpression(const std::string& pattern, const std::string& text, bool caseSensitive) {
  try {
    return boost::regex_search(NativeToUTF8(text), compile(pattern, caseSensitive));
  } catch (const std::exception&) {
    return false;
  }
}

std::string StringUtils::ReplaceRegularExpression(const std::string& pattern, const std::string& text,
                                                  const std::string& replacement, bool caseSensitive) {
  try {
    const boost::regex expression = compile(pattern, caseSensitive);
    return UTF8ToNative(boost::regex_replace(NativeToUTF8(text), expression, NativeToUTF8(replacement)));
  } catch (const std::exception&) {
    return "";
  }
}

bool StringUtils::GetPackageVersionFromPackageVersionString(const std::string& text, PackageVersion& version) {
  std::vector<std::string> parts;
  SplitStrings(parts, text, ".");
  std::int64_t* const fields[] = {&version.major, &version.minor, &version.patch, &version.build};
  for (std::size_t i = 0; i < parts.size() && i < std::size(fields); ++i) *fields[i] = NativeStringToInt(parts[i]);
  return true;
}

int StringUtils::ComparePackageVersion(const PackageVersion& a, const PackageVersion& b) {
  const auto fields = [](const PackageVersion& v) { return std::tuple(v.major, v.minor, v.patch, v.build); };
  const auto order = fields(a) <=> fields(b);
  return std::is_lt(order) ? -1 : std::is_gt(order) ? 1 : 0;
}

std::vector<std::int64_t> StringUtils::GetVersionAsArray(const std::string& text) {
  std::vector<std::string> parts;
  SplitStrings(parts, text, ".");
  std::vector<std::int64_t> numbers;
  numbers.reserve(parts.size());
  for (const std::string& part : parts) numbers.push_back(NativeStringToLong(part));
  return numbers;
}

int StringUtils::CompareNumericalVersionStrings(const std::string& a, const std::string& b) {
  // Lexicographic order is exactly the rule: the first difference decides, else the longer list is higher.
  const auto order = GetVersionAsArray(a) <=> GetVersionAsArray(b);
  return std::is_lt(order) ? -1 : std::is_gt(order) ? 1 : 0;
}

bool StringUtils::GunzipString(const std::string& compressed, std::string& plain, std::size_t limit, bool* overLimit) {
  plain.clear();
  if (overLimit) *overLimit = false;
  if (compressed.empty()) return true;

  z_stream stream{};
  if (inflateInit2(&stream, 15 + 16) != Z_OK) return false;  // gzip only
  // Inflated a piece at a time, so that what is held never passes the limit by more than one piece.
  constexpr std::size_t kPiece = 64 * 1024;
  std::string piece(kPiece, '\0');
  std::string inflated;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  stream.avail_in = static_cast<uInt>(compressed.size());
  int result = Z_OK;
  bool tooLarge = false;
  while (result == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(piece.data());
    stream.avail_out = static_cast<uInt>(kPiece);
    result = inflate(&stream, Z_SYNC_FLUSH);
    const std::size_t produced = kPiece - stream.avail_out;
    if (produced > limit - inflated.size()) {
      tooLarge = true;
      break;
    }
    inflated.append(piece, 0, produced);
  }
  const bool ended = inflateEnd(&stream) == Z_OK;
  if (overLimit) *overLimit = tooLarge;
  if (tooLarge || result != Z_STREAM_END || !ended) return false;
  plain = std::move(inflated);
  return true;
}

bool StringUtils::GetURLQueryParamsList(const std::string& url, std::map<std::string, std::string>& params) {
  if (url.empty()) return false;
  const std::size_t query = url.find('?');
  if (query == std::string::npos) return true;

  std::vector<std::string> pieces;
  SplitStrings(pieces, url.substr(query + 1), "&");
  for (const std::string& piece : pieces) {
    std::vector<std::string> parts;
    if (SplitStrings(parts, piece, "=") >= 2) params[parts[0]] = parts[1];
  }
  return true;
}
