// A user's day with the library, step by step, through the stand-in host. Each step prints one line; the tour ends
// with a non-zero status at the first step that fails.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "include/vesk.h"
#include "platform/xml/XmlReader.h"
#include "standins/Sandbox.h"
#include "standins/host/Host.h"
#include "standins/identity/IdentityService.h"
#include "standins/services/ContextService.h"
#include "standins/tour/TourSelfUpdate.h"

namespace {

using standins::Host;
using standins::HostMessage;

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

/// A step's outcome: what went wrong ("" when nothing did), and what it showed along the way.
struct Outcome {
  std::string failure;
  std::string shown;
};

/// What the tour drives: the host with its panels, and the identity service the library signs in with.
struct Day {
  standins::Sandbox& sandbox;
  std::unique_ptr<standins::IdentityService> identity;
  std::unique_ptr<standins::ContextService> features;
  std::unique_ptr<Host> host;
};

/// The user context of the day: files on, and one registered feature domain.
std::string dayFeatures() {
  std::string response =
      standins::ContextService::featureResponse({{"com.norvu.tamsel.orrin.v1.files", "ENABLED", ""}});
  response.insert(response.rfind("</feature-response>"),
                  R"(<feature-entry id="com.norvu.tamsel.orrin.v1.featureManagement" state="ENABLED"><data>)"
                  "<registeredDomains><domain>com.norvu.tamsel</domain></registeredDomains></data></feature-entry>");
  return response;
}

struct Step {
  const char* title;
  std::function<Outcome(Day&)> run;
};

Outcome failed(std::string why) {
  return {std::move(why), ""};
}

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

/// Whether the library has logged this line, within the time given.
bool logged(const Host& host, const std::string& text, std::chrono::milliseconds within) {
  const auto until = std::chrono::steady_clock::now() + within;
  do {
    const auto lines = host.logLines();
    if (std::any_of(lines.begin(), lines.end(), [&](const auto& line) { return line.text == text; })) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (std::chrono::steady_clock::now() < until);
  return false;
}

const std::vector<Step> kSteps = {
    {"load the library",
     [](Day& day) {
       day.identity = std::make_unique<standins::IdentityService>(day.sandbox.root());
       day.identity->useFrom(day.sandbox);
       day.features = std::make_unique<standins::ContextService>(day.identity->authority());
       day.features->useFrom(day.sandbox);
       day.features->setFeatures(dayFeatures());
       day.host = std::make_unique<Host>();
       for (const auto& [name, order] : {std::pair{"Home", 1}, {"Apps", 2}, {"Files", 3}}) {
         standins::HostPanel panel;
         panel.name = name;
         panel.order = order;
         panel.answers["canQuit"] = "<response><canQuit>1</canQuit></response>";
         day.host->addPanel(panel);
       }
       return day.host->initialize() == 0 ? Outcome{} : failed("initialize did not return 0");
     }},
    {"ask it whether it may quit now",
     [](Day& day) {
       const std::string reply = day.host->send(HostMessage::toLibrary("CanQuitNow")).text;
       return reply == "false" ? Outcome{} : failed("it answered \"" + reply + "\"");
     }},
    {"store a preference and read it back", [](Day& day) { return failed(storeAndReadBack(*day.host)); }},
    {"start it up; it signs the user in",
     [](Day& day) {
       Host& host = *day.host;
       host.identity().storeSignedInUser({});
       if (!host.send(HostMessage::toLibrary("BeginWorkflow", Host::commandLine())).text.empty()) {
         return failed("BeginWorkflow answered something");
       }
       for (std::size_t n = 1;; ++n) {
         const auto complete = host.waitForMessage("SignInComplete", std::chrono::seconds(20), n);
         if (!complete) return failed("the sign-in never completed");
         if (complete->targetType == "Core") break;
       }
       if (!host.waitForMessage("EnableQuit")) return failed("quitting was never enabled");
       if (!host.waitForMessage("SendInitStats")) return failed("the periodic work never began");
       return Outcome{"", "panels loaded: " + joined(host.loadedPanels())};
     }},
    {"see the user's features arrive",
     [](Day& day) {
       Host& host = *day.host;
       const auto files = host.waitForMessage("FilesEnabled", std::chrono::seconds(30));
       if (!files) return failed("the user context never came");
       if (files->xmlData != "<value>true</value>") return failed("files came as " + files->xmlData);
       const auto broadcast = host.waitForMessage("tessel.out.broadcast.FeatureData");
       if (!broadcast) return failed("the feature data was not broadcast");
       const auto ids = XmlReader(broadcast->xmlData).texts("/message/domain/features/feature-entry/@id");
       return Outcome{"", std::to_string(ids.size()) + " features of com.norvu.tamsel"};
     }},
    {"show the user's profile",
     [](Day& day) {
       const XmlReader profile(day.host->send(HostMessage::toLibrary("GetUserProfileXml")).text);
       if (!profile) return failed("no profile came back");
       const std::string user = profile.text("/profileData/UserID");
       if (user.empty()) return failed("the profile names no user");
       return Outcome{"", profile.text("/profileData/DisplayName") + " <" + profile.text("/profileData/Email") + ">"};
     }},
    {"self-update through the real launcher",
     [](Day& day) {
       auto [failure, shown] = tour::selfUpdateThroughTheLauncher(*day.host, day.sandbox, day.identity->authority());
       return Outcome{failure, shown};
     }},
    {"sign the user out; the sign-in page comes back",
     [](Day& day) {
       Host& host = *day.host;
       if (!logged(host, "CurrentSignInState - SIGNED_IN_STATE", std::chrono::seconds(20))) {
         return failed("the sign-in never settled");
       }
       host.send(HostMessage::toLibrary("SignOut"));
       if (!host.waitForMessage("SignOutComplete", std::chrono::seconds(20))) return failed("the sign-out never ended");
       if (!host.identity().waitForRequest("GetWicketURL", std::chrono::seconds(20))) {
         return failed("the sign-in page was not asked for");
       }
       return Outcome{};
     }},
    {"quit it",
     [](Day& day) {
       Host& host = *day.host;
       const std::string reply = host.send(HostMessage::toLibrary("Quit")).text;
       if (reply != "true") return failed("Quit answered \"" + reply + "\"");
       // An answer of the identity extension that was on its way may still arrive after it.
       const auto received = host.received();
       const bool told = std::any_of(received.begin(), received.end(), [](const HostMessage& message) {
         return message.targetType == "ProcessExe" && message.message == "Quit";
       });
       if (!told) return failed("the host process was not told");
       const std::string after = host.send(HostMessage::toLibrary("CanQuitNow")).text;
       if (after != "true") return failed("CanQuitNow answered \"" + after + "\"");
       return Outcome{"", "panels left: " + std::to_string(host.loadedPanels().size())};
     }},
    {"unload it",
     [](Day& day) {
       if (day.host->finalize() != 0) return failed("finalize did not return 0");
       if (!day.host->send(HostMessage::toLibrary("CanQuitNow")).constant)
         return failed("it still answers after finalize");
       day.host.reset();
       day.identity.reset();
       return Outcome{};
     }},
};

}  // namespace

int main() {
  standins::Sandbox sandbox;
  // The day runs quicker than a real one: every wait and time-out of the library is shortened.
  sandbox.setSettingJson("clockSpeed", "25");
  Day day{sandbox, nullptr, nullptr};
  int number = 0;
  for (const Step& step : kSteps) {
    Outcome outcome;
    try {
      outcome = step.run(day);
    } catch (const std::exception& error) {
      outcome.failure = error.what();
    }
    const std::string result = outcome.failure.empty() ? (outcome.shown.empty() ? "ok" : "ok (" + outcome.shown + ")")
                                                       : "FAILED: " + outcome.failure;
    std::printf("%2d. %-48s %s\n", ++number, step.title, result.c_str());
    std::fflush(stdout);
    if (!outcome.failure.empty()) return 1;
  }
  std::printf("The tour went well.\n");
  return 0;
}
