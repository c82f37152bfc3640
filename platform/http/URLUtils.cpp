#include "platform/http/URLUtils.h"

#include <algorithm>
#include <array>
#include <vector>

#include "platform/http/HTTPConnector.h"
#include "platform/strings/StringUtils.h"
#include "platform/strings/Text.h"

namespace TamselUtils {
namespace {

// parseURLArguments skips this many characters from the start of its marker, whatever the marker's length.
constexpr size_t kMarkerLength = 8;

}  // namespace

std::string URLUtils::addQueryParamsToUrl(const std::string& url,
                                          const std::multimap<std::string, std::string>& params) {
  const size_t hash = url.find('#');
  std::string result = url.substr(0, hash);
  const std::string fragment = hash == std::string::npos ? "" : url.substr(hash);
  for (const auto& [name, value] : params) {
    // A query that is still empty ("p?", "p?a=1&") takes the parameter as it stands.
    if (result.find('?') == std::string::npos) {
      result += '?';
    } else if (!result.ends_with('?') && !result.ends_with('&')) {
      result += '&';
    }
    result += name + '=' + value;
  }
  return result + fragment;
}

bool URLUtils::parseURLArguments(const std::string& url, const std::string& marker,
                                 std::map<std::string, std::string>& arguments) {
  std::string text = url;
  const size_t start = marker.empty() ? 0 : url.find(marker);
  if (start != std::string::npos) {
    if (url.size() - start < kMarkerLength) return false;
    text = url.substr(start + kMarkerLength);
  }
  if (text.ends_with('/')) text.pop_back();
  if (const size_t question = text.find('?'); question != std::string::npos) text = text.substr(question + 1);
  StringUtils::Replace(text, "%20", " ");
  if (text.empty()) return false;

  std::vector<std::string> pieces;
  for (size_t from = 0; from < text.size();) {
    const size_t amp = text.find('&', from);
    pieces.push_back(text.substr(from, amp - from));
    if (amp == std::string::npos) break;
    from = amp + 1;
  }
  if (!pieces.empty() && pieces.front().ends_with('/')) pieces.front().pop_back();
  for (const auto& piece : pieces) {
    std::string key;
    std::string value;
    if (parseSingleArgument(piece, key, value)) arguments.emplace(key, value);
  }
  return true;
}

bool parseSingleArgument(const std::string& argument, std::string& key, std::string& value) {
  const size_t equals = argument.find('=');
  if (equals == std::string::npos) return false;
  key = argument.substr(0, equals);
  value = argument.substr(equals + 1);
  return true;
}

std::string HTTPConnector::AddQueryParamsToUrl(const std::string& url,
                                               const std::multimap<std::string, std::string>& params) {
  return URLUtils::addQueryParamsToUrl(url, params);
}

bool HTTPConnector::FillHttpRequestFromUrl(const std::string& url, HTTPRequest& request) {
  const size_t separator = url.find("://");
  const std::string scheme = separator == std::string::npos ? "" : url.substr(0, separator);
  const std::string rest = separator == std::string::npos ? url : url.substr(separator + 3);
  const size_t slash = rest.find('/');
  std::string host = rest.substr(0, slash);
  request.path = slash == std::string::npos ? "" : rest.substr(slash + 1);
  std::string portText;
  if (const size_t colon = host.rfind(':'); colon != std::string::npos) {
    portText = host.substr(colon + 1);
    host.resize(colon);
  }
  request.server = host;
  if (scheme == "https") {
    request.port = 443;
  } else {
    request.port = portText.empty() ? 80 : StringUtils::NativeStringToInt(portText);
  }
  return true;
}

bool isWebAddress(std::string_view url) {
  return std::ranges::any_of(std::array<std::string_view, 2>{"http://", "https://"}, [url](std::string_view scheme) {
    return url.size() > scheme.size() && equalIgnoringCase(url.substr(0, scheme.size()), scheme);
  });
}

}  // namespace TamselUtils
