/*
 * Builds the text of a log line and the header block. formatLog joins time, level, six caller
 * fields, thread id, user id and message with m_separator, after replacing a message that holds a
 * token and masking credential elements in others. getTimeStr also records the line's time in
 * m_lastLineTime, which writeLog compares when it decides on a size check. logHeader sends its
 * lines back through writeLog, so they get the same filter and layout as other lines. The
 * constructor fills the tag list and the default header before lines are written.
 */
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>

#include "platform/files/FileUtils.h"
#include "platform/files/OSUtils.h"
#include "platform/locale/LocalizationUtils.h"
#include "platform/logging/LogFileUtils.h"
#include "platform/logging/LogTargetDefault.h"
#include "platform/strings/StringUtils.h"

namespace tamsel {

namespace {

constexpr const char* kAsterisks = "******************************************************************************";
constexpr const char* kTokenSkipped = "Found access/device token. Log skipped.";
constexpr const char* kMask = "****";
// getTimeStr keeps the last 8 bytes back from strftime, for the colon, the three millisecond
// digits and the ending null: 5 ms becomes ":005". A caller's buffer must have this full size.
constexpr size_t kTimeBuffer = 256;
constexpr const char* kDesktopApp = "Orrin/Starloom.app";

// Bare names in lower case, because hideDataOfXMLTag adds the brackets and searches a lower-case
// copy of the message.
constexpr const char* kMaskedTags[] = {"proxyusername",  "proxy-user",    "proxyuser", "user",     "username",
                                       "proxy-password", "proxypassword", "password",  "proxypass"};

struct LevelText {
  int level;
  const char* text;
};
constexpr LevelText kLevelTexts[] = {{TRACE, "TRACE"}, {DEBUG, "DEBUG"}, {INFO, "INFO"}, {WARN, "WARN"},
                                     {ERROR, "ERROR"}, {FATAL, "FATAL"}, {NONE, "NONE"}};

/// A signed web token: its header "eyJ", and further on ".eyJ" before its payload.
bool holdsToken(const char* message) {
  // The second search starts at the first hit, so the order counts: "eyJa.eyJb" matches at offsets
  // 0 and 4, while a lone "eyJ" does not. `message` must not be null; writeLog passes "" for a
  // missing format.
  const char* header = std::strstr(message, "eyJ");
  return header && std::strstr(header, ".eyJ");
}

}  // namespace

void LogTargetDefault::initializeXMLTagNameList() {
  m_maskedTags.assign(std::begin(kMaskedTags), std::end(kMaskedTags));
}

void LogTargetDefault::initializeHeader() {
  using TamselUtils::FileUtils;
  using TamselUtils::OSUtils;
  OSUtils::OSVersion version;
  OSUtils::GetCurrentOSVersion(version);
  std::string name, versionText, locale, appVersion;
  OSUtils::GetCurrentOSName(version, name);
  OSUtils::GetOSVersionStringFromOSVersion(version, versionText);
  TamselUtils::LocalizationUtils::GetOSLocale(locale);
  OSUtils::OSBitness bitness = OSUtils::kOSBitness64;
  const bool bitnessKnown = OSUtils::GetCurrentOSBitness(bitness);

  m_defaultHeader.beginLine = kAsterisks;
  m_defaultHeader.endLine = kAsterisks;
  // The keys carry their own colon and space, since logHeader joins key and value directly. The
  // map sorts them by byte, so "Bit: " is written first and "OS Locale: " comes before "OS Name:
  // ".
  m_defaultHeader.entries["OS Name: "] = name;
  m_defaultHeader.entries["OS Version: "] = versionText;
  m_defaultHeader.entries["OS Locale: "] = locale;
  m_defaultHeader.entries["Bit: "] = bitnessKnown ? std::to_string(static_cast<int>(bitness)) : "";
  std::string app;
  if (FileUtils::GetDirectoryPath(FileUtils::kStarloomUtilities, app) && FileUtils::AppendPath(app, kDesktopApp) &&
      FileUtils::PathExists(app) && FileUtils::getApplicationVersion(app, appVersion)) {
    // Added when the application is found and its version can be read; otherwise the header has no
    // such line, unlike "Bit: ", which stays with an empty value.
    m_defaultHeader.entries["Orrin Version: "] = appVersion;
  }
}

std::string LogTargetDefault::getLogLevelString(Log_Level level) {
  for (const auto& [value, text] : kLevelTexts) {
    if (value == level) return text;
  }
  // Levels match by exact number, so one between the named ones, such as 35, is shown as "ALL".
  return "ALL";
}

void LogTargetDefault::getTimeStr(uint64_t timeStampMs, char* buffer) {
  time_t seconds;
  long milliseconds;
  if (timeStampMs == 0) {
    timeval now{};
    getCurrentTime(now);
    seconds = now.tv_sec;
    milliseconds = now.tv_usec / 1000;
  } else {
    // Splits the stamp into whole seconds and the rest: 1500 gives 1 second and 500 milliseconds.
    seconds = static_cast<time_t>(timeStampMs / 1000);
    milliseconds = static_cast<long>(timeStampMs % 1000);
  }
  // The size check in writeLog runs on this value, so a caller's own time stamps move it as well
  // as the clock does.
  m_lastLineTime = seconds;
  tm local{};
  localtime_r(&seconds, &local);
  // The locale's own date and time: readers of the file know its form.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-y2k"
  const size_t length = std::strftime(buffer, kTimeBuffer - 8, "%x %X", &local);
#pragma GCC diagnostic pop
  (void)std::snprintf(buffer + length, kTimeBuffer - length, ":%.3ld", milliseconds);
}

std::string LogTargetDefault::getCurrentThreadID() const {
  return m_threadIdsEnabled ? std::to_string(::syscall(SYS_gettid)) : "";
}

void LogTargetDefault::formatLog(uint64_t timeStampMs, Log_Level level, const char* s1, const char* s2, const char* s3,
                                 const char* s4, const char* s5, const char* s6, const char* message,
                                 std::string& line) {
  char time[kTimeBuffer];
  getTimeStr(timeStampMs, time);

  std::string text;
  if (holdsToken(message)) {
    // The whole message gives way to the fixed text, so nothing around the token is kept either.
    text = kTokenSkipped;
  } else {
    text = message;
    hideDataOfXMLTag(message, text);
  }

  line.append(time).append(m_separator);
  line.append("[").append(getLogLevelString(level)).append("]").append(m_separator);
  // A null field becomes an empty one and still gets its separator, so the columns after it keep
  // their places. The thread id is treated the same way when ids are turned off.
  for (const char* field : {s1, s2, s3, s4, s5, s6}) line.append(field ? field : "").append(m_separator);
  line.append(getCurrentThreadID()).append(m_separator);
  line.append(std::to_string(::geteuid())).append(m_separator);
  line.append(text);
}

// Masks `text` in place; the unnamed parameter is not used. Offsets found in `lower` are applied
// to `text`, so both must keep the same length throughout: ToLower may not change the number of
// bytes, and each replacement is made in both strings.
void LogTargetDefault::hideDataOfXMLTag(const char*, std::string& text) const {
  std::string lower = StringUtils::ToLower(text);
  for (const std::string& name : m_maskedTags) {
    const std::string open = "<" + name + ">";
    const std::string close = "</" + name + ">";
    size_t from = 0;
    while (true) {
      const size_t start = lower.find(open, from);
      if (start == std::string::npos) break;
      const size_t contentStart = start + open.size();
      size_t end = lower.find(close, contentStart);
      // An element whose closing tag was cut off is masked to the end of the message.
      if (end == std::string::npos) end = lower.size();
      // An empty element has nothing to hide and stays as it is.
      if (end > contentStart) {
        hideDataOfXMLTagHelper(text, static_cast<int>(start), static_cast<int>(end), static_cast<int>(open.size()));
        hideDataOfXMLTagHelper(lower, static_cast<int>(start), static_cast<int>(end), static_cast<int>(open.size()));
        // The mask may be longer or shorter than the content, so the end is worked out again. In
        // "<user>bob</user>" the content runs from 6 to 9; after masking, `end` is 10 and the
        // search goes on at 17, the end of the text.
        end = contentStart + std::strlen(kMask);
      }
      from = end + close.size();
      if (from >= lower.size()) break;
    }
  }
}

void LogTargetDefault::hideDataOfXMLTagHelper(std::string& text, int start, int end, int openTagLength) {
  const size_t contentStart = static_cast<size_t>(start) + static_cast<size_t>(openTagLength);
  text.replace(contentStart, static_cast<size_t>(end) - contentStart, kMask);
}

void LogTargetDefault::logHeader(Log_Level level, const char* s1, const char* s2, const char* s3, const char* s4,
                                 const stLogHeader* header, bool lock) {
  // Cleared before the first line is written: writeLog calls this method while the flag is set, so
  // the two would otherwise call each other without end.
  m_headerPending = false;
  const stLogHeader* block = &m_defaultHeader;
  if (header && !header->mergeIntoDefault) {
    block = header;
  } else if (header) {
    // Merging changes the default header for good, so headers written after later cuts show it
    // too. Empty border lines keep the present ones, and an entry with a known key replaces its
    // value.
    if (!header->beginLine.empty()) m_defaultHeader.beginLine = header->beginLine;
    if (!header->endLine.empty()) m_defaultHeader.endLine = header->endLine;
    for (const auto& [key, value] : header->entries) m_defaultHeader.entries[key] = value;
  }
  // Copied, since a merging call from another thread may change the default meanwhile.
  const stLogHeader lines = *block;
  const auto write = [&](const std::string& text) {
    // The null `args` has the text written as it stands, percent signs included. With `lock` true,
    // the lock is taken and released for each line, so lines of other writers may come between
    // those of the block.
    writeLog(level, s1, s2, s3, s4, "", "", text.c_str(), nullptr, 0, lock);
  };
  if (!lines.beginLine.empty()) write(lines.beginLine);
  for (const auto& [key, value] : lines.entries) write(key + value);
  if (!lines.endLine.empty()) write(lines.endLine);
}

}  // namespace tamsel
