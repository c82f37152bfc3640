#pragma once

#include "platform/threads/NativeCriticalSection.h"

// Named locks that the UI state machines share, exported as they are. Created when the library is loaded.
extern "C" {
extern TamselUtils::NativeCriticalSection showNextScrimCriticalSection;        // puts the head scrim on screen
extern TamselUtils::NativeCriticalSection browserStateMachineCriticalSection;  // the browser state machine
extern TamselUtils::NativeCriticalSection signInWaitCriticalSection;
extern TamselUtils::NativeCriticalSection workflowWaitCriticalSection;
extern TamselUtils::NativeCriticalSection waitEventCriticalSection;
}
