#include "commandcentre/LumoComponentProcesses.h"

#include "core/workflows/ComponentCalls.h"
#include "core/workflows/LoadWorkflow.h"

void LumoComponentProcesses::stopCompanion() {
  workflowcalls::unregisterPeltoLifecycle();
  workflowcalls::terminatePeltoApplication();
}

void LumoComponentProcesses::startCompanion() {
  workflowcalls::registerPeltoForLifecycleMgmt();
}

void LumoComponentProcesses::stopFileSyncForUpdate() {
  workflowcalls::unregisterTidewellLifecycle();
  workflowcalls::terminateTidewellApplication(true, true);
}

void LumoComponentProcesses::startFileSync() {
  workflowcalls::registerTidewellLifecycle();
}

void LumoComponentProcesses::initializeSyncWorkflows() {
  initializeSyncWorflows();
}
