#include "prefstore/Logger.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>

#include "include/vesk_native.h"
#include "platform/logging/LoggingCore.h"
#include "platform/strings/Text.h"

namespace {

constexpr mode_t kFolderMode = 0700;
constexpr std::size_t kLineBuffer = 1024;
constexpr const char* kSeparator = "|||";
constexpr const char* kBuildVersion = "10.0.0.254";
constexpr const char* kTarget = "Vendle";

/// The file level of each `setLogLevel` level, from 1.
constexpr int kFileLevels[] = {tamsel::FATAL, tamsel::ERROR, tamsel::WARN, tamsel::INFO, tamsel::DEBUG, tamsel::TRACE};

struct LevelWord {
  const char* word;
  tamsel::Log_Level level;
};

constexpr LevelWord kLevelWords[] = {{"TRACE", tamsel::TRACE}, {"DEBUG", tamsel::DEBUG}, {"INFO", tamsel::INFO},
                                     {"WARN", tamsel::WARN},   {"ERROR", tamsel::ERROR}, {"FATAL", tamsel::FATAL}};

}  // namespace

Logger* Logger::getInstance() {
  static Logger instance;
  return &instance;
}

Logger::Logger() : tamsel::Logger(kTarget) {
  // Nothing here may log: the logger is not there yet.
  std::string home;
  utilGetUserFolderPath(home);
  const std::string library = home + "/Library";
  if (::mkdir(library.c_str(), kFolderMode) == 0 || errno == EEXIST) {
    ::mkdir((library + "/Logs").c_str(), kFolderMode);
  }
  m_fileFlag = std::make_unique<BraskLoggingFileOperationFlag>();
  m_fileFlag->createFlag();
  m_target = std::make_unique<tamsel::LogTargetDefault>(kTarget);
  m_target->setLogLevel(tamsel::INFO);
  m_target->setLogFile("Ferrule.log", "");
  m_core->registerTarget(m_target.get());
  m_sessionId = tamsel::LoggingCore::generateSessionId();
  m_domain = kTarget;
}

Logger::~Logger() {
  if (m_fileFlag) m_fileFlag->finalizeFlag();
  m_fileFlag.reset();
  m_core->unregisterTarget(m_target.get());
  m_target.reset();
}

void Logger::setLogLevel(Log_Level level, const char* subdomain, const char* sessionId) {
  std::string announced;
  std::string session;
  {
    const std::lock_guard lock(m_mutex);
    if (level >= kFatal && level <= kTrace) m_target->setLogLevel(kFileLevels[level - 1]);
    const int current = m_target->getLogLevel();
    const std::pair<std::atomic<bool>*, int> flags[] = {{&m_trace, tamsel::TRACE}, {&m_debug, tamsel::DEBUG},
                                                        {&m_info, tamsel::INFO},   {&m_warn, tamsel::WARN},
                                                        {&m_error, tamsel::ERROR}, {&m_fatal, tamsel::FATAL}};
    for (const auto& [flag, threshold] : flags) {
      if (current <= threshold) *flag = true;
    }
    if (subdomain) m_subDomain = subdomain;
    if (sessionId) m_sessionId = sessionId;
    if (!subdomain) return;
    announced = m_subDomain;
    session = m_sessionId;
  }
  const std::string version = formatText("Build Version - %s", kBuildVersion);
  const std::string verbosity = formatText("Logging Level verbosity Set  to %d", static_cast<int>(level));
  for (const std::string* text : {&version, &verbosity}) {
    sendMessageToTamselLogger(tamsel::INFO, session.c_str(), m_domain.c_str(), announced.c_str(), announced.c_str(), "",
                              "", text->c_str());
  }
}

void Logger::write(tamsel::Log_Level level, const char* module, const char* format, std::va_list values) {
  std::array<char, kLineBuffer> text{};
  (void)std::vsnprintf(text.data(), text.size(), format, values);
  std::string session;
  std::string subdomain;
  {
    const std::lock_guard lock(m_mutex);
    session = m_sessionId;
    subdomain = m_subDomain;
  }
  sendMessageToTamselLogger(level, session.c_str(), m_domain.c_str(), subdomain.c_str(), module ? module : "", "", "",
                            text.data());
}

#define STORE_LOGGER_METHOD(name, level, enabled)                  \
  void Logger::name(const char* module, const char* format, ...) { \
    if (!(enabled)) return;                                        \
    std::va_list values;                                           \
    va_start(values, format);                                      \
    write(level, module, format, values);                          \
    va_end(values);                                                \
  }

namespace {
// Warnings, errors and fatal lines always reach the file, which filters them by its level.
constexpr bool kAlways = true;
}  // namespace

STORE_LOGGER_METHOD(logTrace, tamsel::TRACE, m_trace)
STORE_LOGGER_METHOD(logDebug, tamsel::DEBUG, m_debug)
STORE_LOGGER_METHOD(logInfo, tamsel::INFO, m_info)
STORE_LOGGER_METHOD(logWarn, tamsel::WARN, kAlways)
STORE_LOGGER_METHOD(logError, tamsel::ERROR, kAlways)
STORE_LOGGER_METHOD(logFatal, tamsel::FATAL, kAlways)
#undef STORE_LOGGER_METHOD

void Logger::parseMessageFromScript(const char* message, tamsel::Log_Level& level, std::string& component,
                                    std::string& text) {
  level = tamsel::INFO;
  if (!message) return;
  const std::string whole = message;
  const std::size_t first = whole.find(kSeparator);
  if (first == std::string::npos) {
    text = whole;
    return;
  }
  const std::string word = whole.substr(0, first);
  for (const LevelWord& entry : kLevelWords) {
    if (word == entry.word) level = entry.level;
  }
  const std::size_t rest = first + std::strlen(kSeparator);
  const std::size_t second = whole.find(kSeparator, rest);
  if (second == std::string::npos) {
    text = whole.substr(rest);
    return;
  }
  component = whole.substr(rest, second - rest);
  text = whole.substr(second + std::strlen(kSeparator));
}

void Logger::logSimpleMessage(const char* message) {
  tamsel::Log_Level level = tamsel::INFO;
  std::string component;
  std::string text;
  parseMessageFromScript(message, level, component, text);
  std::string session;
  std::string subdomain;
  {
    const std::lock_guard lock(m_mutex);
    session = m_sessionId;
    subdomain = m_subDomain;
  }
  sendMessageToTamselLogger(level, session.c_str(), m_domain.c_str(), subdomain.c_str(), component.c_str(), "", "",
                            text.c_str());
}

bool Logger::sendMessageToTamselLogger(tamsel::Log_Level level, const char* field1, const char* field2,
                                       const char* field3, const char* field4, const char* field5, const char* field6,
                                       const char* text) {
  // The mutex orders this process's threads; the flag orders the processes.
  const std::lock_guard lock(m_mutex);
  if (!m_fileFlag->startFileOperation()) return false;
  m_core->log(m_targetIdentifier.c_str(), level, field1, field2, field3, field4, field5, field6, text, 0);
  return m_fileFlag->endFileOperation();
}

int Logger::getCurrentLogLevel() {
  const std::lock_guard lock(m_mutex);
  return m_target->getLogLevel();
}

const char* Logger::getCurrentTime() {
  [[gnu::tls_model("initial-exec")]] static thread_local char text[64];  // as os::currentToken
  const std::time_t now = std::time(nullptr);
  ::ctime_r(&now, text);
  text[std::strcspn(text, "\n")] = '\0';
  return text;
}

bool Logger::GetNativeStringFromString(const std::string& in, std::string& out) {
  out = in;
  return true;
}
