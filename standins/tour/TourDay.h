#pragma once

// What the steps of the tour share: the stand-ins of the day, the outcome of a step and the way a long step shows
// its progress.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "standins/Sandbox.h"
#include "standins/files/FileServer.h"
#include "standins/host/Host.h"
#include "standins/host/SiblingLink.h"
#include "standins/identity/IdentityService.h"
#include "standins/packageservice/PackageService.h"
#include "standins/services/ContextService.h"

namespace tour {

/// A step's outcome: what went wrong ("" when nothing did), and what it showed along the way.
struct Outcome {
  std::string failure;
  std::string shown;
};

inline Outcome failed(std::string why) {
  return {std::move(why), ""};
}

/// The stand-ins the tour drives: the host with its panels, broker and sibling link, the services the library talks
/// to, and the programs it starts, all under the sandbox's root. Only the tour's main thread uses it.
struct Day {
  explicit Day(standins::Sandbox& sandbox) : sandbox(sandbox) {}

  /// Adds to the line of the running step, at once.
  void progress(const std::string& text) const;

  standins::Sandbox& sandbox;
  /// The stand-in that the environment variable HEARTH_TOUR_BREAK names for failing; "" when none.
  std::string broken;
  std::unique_ptr<standins::IdentityService> identity;
  std::unique_ptr<standins::ContextService> features;
  std::unique_ptr<standins::FileServer> documents;
  /// Made by the self-update step. It ends with the day, after the host: the library asks it again at every start.
  std::unique_ptr<standins::PackageService> packages;
  std::unique_ptr<standins::Host> host;
  std::unique_ptr<standins::SiblingLink> siblings;
  /// The file-sync process's stand-in and the app that opens the day's document, as installed.
  std::string fileSync;
  std::string viewer;
};

struct Step {
  const char* title;
  std::function<Outcome(Day&)> run;
};

}  // namespace tour
