#include "download/packages/StateExecutor.h"

namespace norvu::PackageDownloadManager {

int StateExecutor::execute(WorkflowManagerBase* manager, void* data) {
  if (!manager) return kStepRun;
  int state = 0;
  if (getCurrentState(state) != kStepRun) return kListExhausted;
  manager->execute(state, data);
  return kStepRun;
}

void StateExecutor::moveToNextStateForOutput(int) {
  ++m_index;
}

int StateExecutor::getCurrentState(int& state) const {
  const auto& states = m_generator->getStateMachineForExecution();
  if (m_index >= states.size()) return kListExhausted;
  state = states[m_index];
  return kStepRun;
}

}  // namespace norvu::PackageDownloadManager
