#pragma once

#include <mutex>
#include <string>

/// The six localised texts of the error scrims, asked for once from the localisation extension.
class DisplayData {
public:
  DisplayData() = default;

  /// Asks for the texts, unless that was done already. Any thread may call it.
  void setDisplayData();

  std::string noInternetText;
  std::string unreachableText;
  std::string unreachableTextShort;
  std::string scrimRetryText;
  std::string scrimContinueText;
  std::string signInButtonText;

private:
  std::once_flag m_loaded;  // the texts are written once, under it, and only read afterwards
};
