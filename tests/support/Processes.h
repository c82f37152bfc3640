#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/process/ProcessUtils.h"

/// The pids of the running instances of the executable `name` under `root`, in no order.
inline std::vector<std::int64_t> pidsUnder(const std::string& root, const std::string& name) {
  std::vector<TamselUtils::ProcessUtils::ProcessInfo> all;
  TamselUtils::ProcessUtils::GetRunningProcesses(all);
  std::vector<std::int64_t> found;
  for (const auto& process : all) {
    if (process.executablePath.starts_with(root + "/") && process.executablePath.ends_with("/" + name)) {
      found.push_back(process.pid);
    }
  }
  return found;
}
