#include "core/SharedLocks.h"

extern "C" {
TamselUtils::NativeCriticalSection showNextScrimCriticalSection("MORIV.LOCK.SHOWNEXTSCRIM.ID");
TamselUtils::NativeCriticalSection browserStateMachineCriticalSection("MORIV.LOCK.BROWSERSTATEMACHINE.CS");
TamselUtils::NativeCriticalSection signInWaitCriticalSection("MORIV.LOCK.BROWSERSTATEMACHINE.WAITEVENT.SIGNIN");
TamselUtils::NativeCriticalSection workflowWaitCriticalSection("MORIV.LOCK.BROWSERSTATEMACHINE.WAITEVENT.WORKFLOW");
TamselUtils::NativeCriticalSection waitEventCriticalSection("MORIV.LOCK.BROWSER.WAITEVENT");
}
