#include "standins/host/UpdateService.h"

#include "platform/files/FileUtils.h"
#include "platform/process/ProcessUtils.h"
#include "platform/xml/XmlBuilder.h"
#include "platform/xml/XmlReader.h"

namespace standins {

namespace {

std::string answer(const std::string& retCode, const std::string& errCode) {
  return XmlBuilder("output").add("retCode", retCode).add("errCode", errCode).str();
}

}  // namespace

std::string UpdateService::request(const std::string& requestXml) {
  const XmlReader action(requestXml);
  if (!action || action.text("/action/actionType") != "createProcess" ||
      action.text("/action/actionArgs/processName") != "RUNNEL") {
    return "false";
  }
  const std::vector<std::string> arguments = action.texts("/action/actionArgs/cmdArgs/cmdArg");
  Behaviour behaviour = Behaviour::Starts;
  {
    const std::lock_guard lock(m_mutex);
    m_launches.push_back(arguments);
    behaviour = m_behaviour;
  }
  if (behaviour == Behaviour::Silent) return "true";
  if (behaviour == Behaviour::Fails) {
    m_deliver(answer("Failure", "1"));
    return "true";
  }
  std::string launcher;
  TamselUtils::FileUtils::GetDirectoryPath(TamselUtils::FileUtils::kStarloomUtilities, launcher);
  launcher += "/Utils/Starloom Installer.app/Contents/MacOS/Install";
  unsigned long error = 0;
  unsigned long exitCode = 0;
  const bool started = TamselUtils::ProcessUtils::LaunchProcess(launcher, arguments, error, false, exitCode, false);
  m_deliver(started ? answer("Success", "0") : answer("Failure", std::to_string(error)));
  return "true";
}

void UpdateService::setBehaviour(Behaviour behaviour) {
  const std::lock_guard lock(m_mutex);
  m_behaviour = behaviour;
}

std::vector<std::vector<std::string>> UpdateService::launches() const {
  const std::lock_guard lock(m_mutex);
  return m_launches;
}

}  // namespace standins
