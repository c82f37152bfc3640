#pragma once

#include <vector>

namespace norvu::PackageDownloadManager {

/// Holds the list of states that a workflow runs.
class WorkflowGeneratorBase {
public:
  virtual ~WorkflowGeneratorBase() = default;
  /// Fills the list for `context`; false without one.
  virtual bool generateWorkflow(void* context) { return context != nullptr; }

  const std::vector<int>& getStateMachineForExecution() const { return m_states; }
  void setStateMachineForExecution(const std::vector<int>& states) {
    if (&states != &m_states) m_states = states;
  }

private:
  std::vector<int> m_states;
};

}  // namespace norvu::PackageDownloadManager
