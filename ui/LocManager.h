#pragma once

#include <mutex>
#include <string>

/// The client of the host's localisation extension: the user's locale, asked for once, and localised texts, one
/// synchronous request per call.
///
/// Any thread may call it. `m_mutex` guards the locale and is held while it is first asked for, so it is asked once.
class LocManager {
public:
  LocManager() = default;

  /// The locale; "en_US" when the extension names none.
  std::string getLocale();
  /// The text for a string id such as "$$$/TESSEL/NoInternetText"; "" for an id the extension does not know.
  std::string getLocalizedData(const std::string& key);

private:
  std::mutex m_mutex;
  std::string m_locale;
};
