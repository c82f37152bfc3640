#include "core/handlers/QuitHandlers.h"

#include "core/ApplicationContext.h"
#include "core/MessageObject.h"
#include "core/workflows/ComponentCalls.h"
#include "os/Clock.h"
#include "platform/logging/Log.h"
#include "platform/process/ProcessUtils.h"
#include "platform/xml/XMLParser.h"

namespace {

constexpr Log kLog{"HearthcoreMessageHandler"};
constexpr const char* kUIProcessName = "Starloom";
constexpr int kUIQuitPolls = 11;
constexpr auto kUIQuitPollPause = 500ms;

bool uiProcessRunning() {
  return TamselUtils::ProcessUtils::GetUserProcessInstancesCount(kUIProcessName, false) > 0;
}

}  // namespace

std::string quitRequestXml(const MessageObject& message, bool force) {
  TamselUtils::XMLParser parser;
  if (!parser.initWithXMLString(message.xmlData)) parser.initWithXMLString("<CommandLineArguments/>");
  TamselUtils::XMLNodeHandle root = nullptr;
  std::string text;
  if (!parser.getRootNode(&root)) return text;
  parser.addChildToNode("sourceID", message.sourceID, root);
  parser.addChildToNode("sourceVersion", message.sourceVersion, root);
  if (force) parser.addChildToNode("forceQuit", "true", root);
  parser.getXMLString(text);
  return text;
}

std::string Quit(const MessageObject& message) {
  kLog.info("Inside: Quit");
  if (!ApplicationContext::GetInstance()->isQuitEnabled()) return "false";
  return workflowcalls::blQuit(quitRequestXml(message, false)) ? "true" : "false";
}

std::string ForceQuit(const MessageObject& message) {
  ApplicationContext& self = *ApplicationContext::GetInstance();
  kLog.info("Inside: ForceQuit");
  if (self.m_forceQuit.exchange(true)) return "false";
  self.sendAsyncMessageToContainerUI("QuitUI", "", true);
  for (int poll = 0; poll < kUIQuitPolls && uiProcessRunning(); ++poll) os::Clock::sleep(kUIQuitPollPause);
  if (uiProcessRunning()) {
    kLog.info("Inside: ForceQuit | UI executable is still running. Killing it.");
    TamselUtils::ProcessUtils::KillAllUserProcessInstances(kUIProcessName, "", false);
  }
  return workflowcalls::blQuit(quitRequestXml(message, true)) ? "true" : "false";
}
