#include "standins/host/ElevationExtension.h"

#include "platform/process/ProcessUtils.h"
#include "platform/strings/StringUtils.h"
#include "platform/xml/XmlBuilder.h"
#include "platform/xml/XmlReader.h"

namespace standins {

namespace {

std::string result(const std::string& outcome) {
  return XmlBuilder("output").add("result", outcome).str();
}

}  // namespace

std::string ElevationExtension::answer(const HostMessage& message) {
  bool helperRunning = false;
  {
    const std::lock_guard lock(m_mutex);
    m_requests.push_back(message);
    helperRunning = m_helperRunning;
  }
  if (message.message == "ElevatedTaskRequest") return createProcess(message.xmlData);
  if (message.message == "GetProcessInstancesCountRequest") return processCount(message.xmlData);
  if (message.message == "IsStarloomHelperRunning") return helperRunning ? "true" : "false";
  if (message.message == "LaunchStarloomHelper") {
    setHelperRunning(true);
    return result("success");
  }
  if (message.message == "sendMessageToService") return m_updateService.request(message.xmlData);
  return "";
}

std::string ElevationExtension::createProcess(const std::string& request) {
  const XmlReader task(request);
  if (!task || task.text("/message/action/actionType") != "createProcess") return result("failure");
  const std::vector<std::string> arguments = task.texts("/message/action/actionArgs/cmdArgs/cmdArg");
  const bool wait = task.text("/message/action/actionArgs/waitForFinish") == "True";
  unsigned long error = 0;
  unsigned long exitCode = 0;
  if (!TamselUtils::ProcessUtils::LaunchProcess(task.text("/message/action/actionArgs/execPath"), arguments, error,
                                                wait, exitCode, false)) {
    return result("failure");
  }
  if (!wait) return result("success");
  return XmlBuilder("output").add("result", "success").add("exitCode", static_cast<long>(exitCode)).str();
}

std::string ElevationExtension::processCount(const std::string& request) {
  const XmlReader query(request);
  const std::string name = query ? query.text("/message/procesInfo/name") : "";
  if (name.empty()) return result("failure");
  const auto count = TamselUtils::ProcessUtils::GetUserProcessInstancesCount(name, false);
  return XmlBuilder("output").add("result", "success").add("processRunningCount", count).str();
}

std::vector<HostMessage> ElevationExtension::requests() const {
  const std::lock_guard lock(m_mutex);
  return m_requests;
}

void ElevationExtension::setHelperRunning(bool running) {
  const std::lock_guard lock(m_mutex);
  m_helperRunning = running;
}

}  // namespace standins
