#pragma once

#include "standins/tour/TourDay.h"

namespace tour {

/// Brings a newer desktop app out on the package service and starts the library afresh, signed in: its start-up
/// check updates the app through the update service and the stand-in launcher, showing the launcher's progress as
/// it comes, until the launcher has installed and the library has quit. The library then starts once more on the
/// updated app, signed in again.
Outcome selfUpdateThroughTheLauncher(Day& day);

}  // namespace tour
