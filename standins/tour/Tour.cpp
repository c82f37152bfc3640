// A user's day with the library, step by step, through the stand-in host. Each step prints one line; the tour ends
// with a non-zero status at the first step that fails.

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "include/vesk.h"
#include "standins/Sandbox.h"
#include "standins/host/Host.h"
#include "standins/identity/IdentityService.h"
#include "standins/services/ContextService.h"

namespace {

using standins::Host;
using standins::HostMessage;
using namespace std::chrono_literals;

/// A function of the loaded library, by the name and type it is declared with.
template <typename Function>
Function* libraryFunction(const Host& host, const char* name) {
  return reinterpret_cast<Function*>(host.symbol(name));
}

std::string storeAndReadBack(const Host& host) {
  const auto create = libraryFunction<decltype(vesk_createLibRef)>(host, "vesk_createLibRef");
  const auto set = libraryFunction<decltype(vesk_setValueForKey)>(host, "vesk_setValueForKey");
  const auto get = libraryFunction<decltype(vesk_getValueForKey)>(host, "vesk_getValueForKey");
  const auto release = libraryFunction<decltype(vesk_freeLibRef)>(host, "vesk_freeLibRef");
  if (!create || !set || !get || !release) return "the store's functions are not exported";

  void* store = create(nullptr);
  if (!store) return "no store could be opened";
  std::string failure;
  const std::string stored = "a value of the tour";
  if (const int result = set(store, "tour", "day", "greeting", stored.c_str()); result != 0) {
    failure = "storing gave " + std::to_string(result);
  } else {
    char buffer[128] = {};
    char* value = buffer;
    int size = sizeof buffer;
    const int read = get(store, "tour", "day", "greeting", &value, &size, true);
    if (read != 0)
      failure = "reading back gave " + std::to_string(read);
    else if (value != stored)
      failure = "it read back \"" + std::string(value) + "\"";
  }
  release(&store);
  return failure;
}

struct Step {
  const char* title;
  std::function<std::string(std::unique_ptr<Host>&)> run;  // "" when the step went as it should, else what went wrong
};

const std::vector<Step> kSteps = {
    {"load the library",
     [](std::unique_ptr<Host>& host) {
       host = std::make_unique<Host>();
       return host->initialize() == 0 ? "" : "initialize did not return 0";
     }},
    {"ask it whether it may quit now",
     [](std::unique_ptr<Host>& host) {
       const std::string reply = host->send(HostMessage::toLibrary("CanQuitNow")).text;
       return reply == "false" ? std::string() : "it answered \"" + reply + "\"";
     }},
    {"store a preference and read it back", [](std::unique_ptr<Host>& host) { return storeAndReadBack(*host); }},
    {"have a user signed in",
     [](std::unique_ptr<Host>& host) {
       host->identity().storeSignedInUser({});
       return "";
     }},
    {"start it up as the host does",
     [](std::unique_ptr<Host>& host) {
       if (!host->send(HostMessage::toLibrary("BeginWorkflow", Host::commandLine())).text.empty()) {
         return "BeginWorkflow answered something";
       }
       if (!host->waitForMessage("EnableQuit")) return "quitting was never enabled";
       return host->waitForMessage("SendInitStats") ? "" : "the periodic work never began";
     }},
    {"see the user's features arrive",
     [](std::unique_ptr<Host>& host) {
       const auto files = host->waitForMessage("FilesEnabled", 30s);
       if (!files) return std::string("the user context never came");
       if (files->xmlData != "<value>true</value>") return "files came as " + files->xmlData;
       return std::string(host->waitForMessage("tessel.out.broadcast.FeatureData") ? "" : "no feature data broadcast");
     }},
    {"quit it",
     [](std::unique_ptr<Host>& host) {
       const std::string reply = host->send(HostMessage::toLibrary("Quit")).text;
       if (reply != "true") return "Quit answered \"" + reply + "\"";
       // An answer of the identity extension that was on its way may still arrive after it.
       const auto received = host->received();
       const bool told = std::any_of(received.begin(), received.end(), [](const HostMessage& message) {
         return message.targetType == "ProcessExe" && message.message == "Quit";
       });
       if (!told) return std::string("the host process was not told");
       const std::string after = host->send(HostMessage::toLibrary("CanQuitNow")).text;
       return after == "true" ? std::string() : "CanQuitNow answered \"" + after + "\"";
     }},
    {"unload it",
     [](std::unique_ptr<Host>& host) {
       if (host->finalize() != 0) return "finalize did not return 0";
       if (!host->send(HostMessage::toLibrary("CanQuitNow")).constant) return "it still answers after finalize";
       host.reset();
       return "";
     }},
};

}  // namespace

int main() {
  standins::Sandbox sandbox;
  // The identity and context services of the day, on loopback.
  const standins::IdentityService identity(sandbox.root());
  standins::ContextService features(identity.authority());
  identity.useFrom(sandbox);
  features.useFrom(sandbox);
  std::string response =
      standins::ContextService::featureResponse({{"com.norvu.tamsel.orrin.v1.files", "ENABLED", ""}});
  response.insert(response.rfind("</feature-response>"),
                  R"(<feature-entry id="com.norvu.tamsel.orrin.v1.featureManagement" state="ENABLED"><data>)"
                  "<registeredDomains><domain>com.norvu.tamsel</domain></registeredDomains></data></feature-entry>");
  features.setFeatures(response);
  std::unique_ptr<Host> host;
  int number = 0;
  for (const Step& step : kSteps) {
    std::string failure;
    try {
      failure = step.run(host);
    } catch (const std::exception& error) {
      failure = error.what();
    }
    std::printf("%2d. %-40s %s\n", ++number, step.title, failure.empty() ? "ok" : ("FAILED: " + failure).c_str());
    std::fflush(stdout);
    if (!failure.empty()) return 1;
  }
  std::printf("The tour went well.\n");
  return 0;
}
