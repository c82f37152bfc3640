#pragma once

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

#include "standins/host/Host.h"

/// How long a stalled party may hold finalize: a margin that load cannot eat, far below the minute it stalls for.
inline constexpr auto kStalledFinalizeMargin = std::chrono::seconds(5);

/// Finalises the host's library and returns how long it took. With HEARTHCORE_FINALIZE_FIGURES naming a file, adds
/// the line "state<TAB>seconds" to it, for the finalize benchmark.
inline std::chrono::duration<double> finalizeWhileStalled(standins::Host& host, const std::string& state) {
  const auto start = std::chrono::steady_clock::now();
  const int result = host.finalize();
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  if (const char* figures = std::getenv("HEARTHCORE_FINALIZE_FIGURES"); figures && *figures && result == 0) {
    std::ofstream(figures, std::ios::app) << state << '\t' << took.count() << '\n';
  }
  return took;
}
