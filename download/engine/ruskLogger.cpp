#include "download/engine/ruskLogger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

#include "download/engine/ruskUtilities.h"
#include "os/ConsoleUser.h"
#include "os/Descriptor.h"
#include "platform/logging/LoggingCore.h"

namespace {

std::mutex gMutex;                           // guards gCurrentLogger
std::shared_ptr<ruskLogger> gCurrentLogger;  // null while the log is closed

constexpr const char* kLogsFolder = "/Library/Logs";
constexpr const char* kProductFolder = "/Starloom";
constexpr const char* kOrrinFolder = "/Orrin";
constexpr const char* kEngineFolder = "/NorvuDownload";

/// The log folders belong to the user at the screen, who alone may write to them. A symbolic link in their place
/// is left alone: neither it nor what it points to changes owner or mode.
void handOver(const std::string& home) {
  const auto user = os::consoleUser();
  if (!user) return;
  const std::string starloom = home + kLogsFolder + kProductFolder;
  for (const std::string& folder : {starloom, starloom + kOrrinFolder, starloom + kOrrinFolder + kEngineFolder}) {
    const os::Descriptor opened(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!opened) continue;
    if (::fchown(opened.get(), user->userId, user->groupId) == 0) ::fchmod(opened.get(), 0755);
  }
}

std::shared_ptr<ruskLogger> openLocked() {
  if (gCurrentLogger) return gCurrentLogger;
  auto logger = std::make_shared<ruskLogger>();
  std::string home;
  ruskUtilities::utilGetUserFolderPath(home);
  const std::string folder = ruskLogger::logFolder();
  std::uint64_t err = 0;
  ruskUtilities::createDirectory(folder, err);
  handOver(home);
  logger->attachTarget(folder);
  gCurrentLogger = logger;
  return logger;
}

}  // namespace

ruskLogger::ruskLogger() : tamsel::Logger(kIdentifier) {}

ruskLogger::~ruskLogger() {
  if (m_target) tamsel::LoggingCore::getInstance()->unregisterTarget(m_target.get());
}

void ruskLogger::attachTarget(const std::string& folder) {
  m_target = std::make_unique<tamsel::LogTargetDefault>(kIdentifier);
  m_target->setLogFile(kFileName, folder.c_str());
  m_target->setLogLevel(tamsel::INFO);
  if (!tamsel::LoggingCore::getInstance()->registerTarget(m_target.get())) m_target.reset();
}

std::string ruskLogger::logFolder() {
  std::string home;
  ruskUtilities::utilGetUserFolderPath(home);
  return home + kLogsFolder + kProductFolder + kOrrinFolder + kEngineFolder;
}

void ruskLogger::initLogger() {
  std::lock_guard lock(gMutex);
  openLocked();
}

std::shared_ptr<ruskLogger> ruskLogger::getCurrentLogger() {
  std::lock_guard lock(gMutex);
  return openLocked();
}

void ruskLogger::closeLogger() {
  std::shared_ptr<ruskLogger> closing;
  {
    std::lock_guard lock(gMutex);
    closing = std::move(gCurrentLogger);
  }
  // A thread that is writing keeps its own reference; the target goes with the last one.
}

bool ruskLogger::isOpen() {
  std::lock_guard lock(gMutex);
  return gCurrentLogger != nullptr;
}
