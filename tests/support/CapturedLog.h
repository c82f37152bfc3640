#pragma once

#include <string>
#include <string_view>
#include <vector>

/// Takes the place of the host's log function while it lives. With HEARTHCORE_TEST_LOG set in the environment, the
/// lines are printed as well. One at a time; any thread may read it.
class CapturedLog {
public:
  struct Line {
    int level;
    std::string module;
    std::string component;
    std::string text;
  };

  CapturedLog();
  ~CapturedLog();
  CapturedLog(const CapturedLog&) = delete;
  CapturedLog& operator=(const CapturedLog&) = delete;

  std::vector<Line> lines() const;
  /// Whether the text of some line holds `fragment`.
  bool contains(std::string_view fragment) const;
  void clear();
};
