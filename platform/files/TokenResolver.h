#pragma once

#include <map>
#include <string>

namespace TamselUtils {

/// Expands folder tokens such as "[Common]" in path templates. Values may hold tokens themselves; they are
/// expanded too, within 30 passes. Its cache is unlocked, so a resolver belongs to one thread at a time.
class TokenResolver {
public:
  /// `flag` is kept for callers that pass one, and changes nothing.
  TokenResolver(bool flag, char open, char close) : m_open(open), m_close(close), m_flag(flag) {}

  /// The text with every known token replaced; unknown ones stay as they are, brackets included.
  std::string ResolveToken(const std::string& text);
  /// The cached value, or else the table's (tokens in it unexpanded), whose expansion is then cached. False for a
  /// token that is not in the table.
  bool GetTokenValue(const std::string& token, std::string& value);
  /// Caches the expansion of `value` under `token`.
  void AddTokenValue(const std::string& token, const std::string& value);
  /// The table's value, tokens unexpanded; `value` is cleared first. False when the token is unknown or its folder
  /// cannot be found.
  bool ComputeTokenValue(const std::string& token, std::string& value);

private:
  char m_open;
  char m_close;
  [[maybe_unused]] bool m_flag;
  std::map<std::string, std::string> m_cache;  // token name to its expanded value
};

}  // namespace TamselUtils
