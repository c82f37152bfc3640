#pragma once

#include <cstdint>

#include "download/packages/WorkflowGeneratorBase.h"
#include "download/packages/WorkflowManagerBase.h"

namespace norvu::PackageDownloadManager {

/// Walks a generator's list, one state step per call. The position only grows.
class StateExecutor {
public:
  /// What `execute` and `getCurrentState` answer.
  enum Result : int { kStepRun = 0, kListExhausted = 1 };

  explicit StateExecutor(WorkflowGeneratorBase* generator) : m_generator(generator) {}

  /// Runs the current state's step; does not advance.
  int execute(WorkflowManagerBase* manager, void* data);
  void moveToNextStateForOutput(int output);
  int getCurrentState(int& state) const;

private:
  std::uint32_t m_index = 0;
  WorkflowGeneratorBase* m_generator;
};

}  // namespace norvu::PackageDownloadManager
