// Speaks the library's C interface and only talks back. "Loop" sends "Looped" to the library itself, synchronously
// or asynchronously as its payload says; "Looped" reports the thread it runs on and how deeply calls are nested
// there. "Relay" sends what its payload "TARGET|MESSAGE|sync or async|XML" says and answers the reply; a TARGET of
// "Core:ID" goes to the host's core about the applet ID.

#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "include/hearthcore.h"

namespace {

SendMessageFn gSend = nullptr;
thread_local int gDepth = 0;

bool release(const void* reply) {
  std::free(const_cast<void*>(reply));  // NOLINT(cppcoreguidelines-no-malloc)
  return true;
}

std::string send(const char* target, const char* name, const std::string& xml, bool isAsync) {
  MessageStruct record{};
  record.version = 3;
  // A target that names the host's core is addressed as the core, by the applet it concerns after a ":".
  const bool toCore = std::strncmp(target, "Core:", 5) == 0;
  record.targetType = toCore ? "Core" : "Applet";
  record.targetID = toCore ? target + 5 : target;
  record.targetVersion = "1.0";
  record.targetInstanceID = record.sourceInstanceID = record.requestID = "";
  record.sourceID = "ZetHearth_core";
  record.sourceVersion = "1.0";
  record.message = name;
  record.xmlData = xml.c_str();
  record.isAsync = isAsync;
  FreeReplyFn freeReply = nullptr;
  const char* reply = gSend(&record, &freeReply);
  std::string copy = reply ? reply : "";
  if (reply && freeReply) freeReply(reply);
  return copy;
}

std::string where() {
  std::ostringstream text;
  text << "<where><thread>" << std::hash<std::thread::id>{}(std::this_thread::get_id()) << "</thread><depth>" << gDepth
       << "</depth></where>";
  return text.str();
}

}  // namespace

extern "C" {

LogMessageFn kLogMessageFnPtr = nullptr;
const char* kModuleName = "loopback";

int initialize(const char* /*commandLineXml*/, InitializationStructure* host) {
  gSend = host ? host->sendMessageFn : nullptr;
  return 0;
}

const char* processMessage(const MessageStruct* message, FreeReplyFn* freeOut) {
  ++gDepth;
  std::string reply;
  const std::string name = message->message;
  if (name == "Loop") {
    reply = send("ZetHearth_core", "Looped", "", std::strcmp(message->xmlData, "async") == 0);
  } else if (name == "Relay") {
    const std::string relay = message->xmlData;
    const auto first = relay.find('|');
    const auto second = relay.find('|', first + 1);
    const auto third = relay.find('|', second + 1);
    if (third != std::string::npos) {
      const std::string target = relay.substr(0, first);
      const std::string name = relay.substr(first + 1, second - first - 1);
      reply = send(target.c_str(), name.c_str(), relay.substr(third + 1),
                   relay.compare(second + 1, third - second - 1, "async") == 0);
    }
  } else if (name == "Looped") {
    reply = where();
    send("Observer", "Report", reply, false);
  }
  --gDepth;
  *freeOut = release;
  return strdup(reply.c_str());
}

int finalize(void) {
  return 0;
}
int processCommandLine(const char* /*commandLineXml*/) {
  return 0;
}
}
