#include "prefstore/StoreLogFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>

#include "include/vesk_native.h"
#include "platform/strings/Text.h"

namespace {

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0666;

const char* levelName(int level) {
  if (level >= tamsel::FATAL) return "FATAL";
  if (level >= tamsel::ERROR) return "ERROR";
  if (level >= tamsel::WARN) return "WARN";
  if (level >= tamsel::INFO) return "INFO";
  if (level >= tamsel::DEBUG) return "DEBUG";
  return "TRACE";
}

std::string timeStamp() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  ::localtime_r(&seconds, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return formatText("%s.%03d", text, static_cast<int>(millis));
}

}  // namespace

std::string storeLogFolder() {
  std::string home;
  utilGetUserFolderPath(home);
  std::string folder = home;
  for (const char* part : {"/Library", "/Logs", "/Starloom", "/Orrin"}) {
    folder += part;
    ::mkdir(folder.c_str(), kFolderMode);
  }
  return folder;
}

StoreLogFile::StoreLogFile(const std::string& fileName) : m_path(storeLogFolder() + "/" + fileName) {
  const bool existed = ::access(m_path.c_str(), F_OK) == 0;
  m_file.reset(::open(m_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, kFileMode));
  if (m_file && !existed) ::fchmod(m_file.get(), kFileMode);
}

bool StoreLogFile::writeLine(tamsel::Log_Level level, const char* const (&fields)[6], const char* text) {
  if (!m_file || level < m_level) return false;
  std::string line = timeStamp() + " | " + levelName(level);
  for (const char* field : fields) line.append(" | ").append(field ? field : "");
  line.append(" | ").append(text ? text : "").push_back('\n');
  return os::writeAll(m_file.get(), line);
}
