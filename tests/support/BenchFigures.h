#pragma once

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

/// Adds the line "case<TAB>seconds" to the file that HEARTHCORE_BENCH_FIGURES names, for a benchmark that runs the
/// test; nothing without the variable.
inline void addBenchFigure(const std::string& name, std::chrono::duration<double> took) {
  if (const char* figures = std::getenv("HEARTHCORE_BENCH_FIGURES"); figures && *figures) {
    std::ofstream(figures, std::ios::app) << name << '\t' << took.count() << '\n';
  }
}
