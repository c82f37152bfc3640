#pragma once

#include <array>
#include <cstdint>
#include <string>

class DownloadGlobalData;

/// What the analyzer advises; its states use the same values.
enum adaptiveAction : int { DAMP = 0, NOP = 1, EXCITE = 2, PROBE_EXCITE = 3, PROBE_DAMP = 4 };

/// "DAMP", "NOP", "EXCITE", "PROBE_EXCITE", "PROBE_DAMP"; "NOP" for any other value.
const char* getStringVal(adaptiveAction action);

/// The record published with intercept 11.
struct RuskAnalyzerData {
  std::uint64_t currentSpeed = 0;  // KB/s
  std::uint64_t previousSpeed = 0;
  std::uint64_t variance = 0;
  std::string lastState;
  std::string cpuAction;
  std::string memoryAction;
  std::string reason;
  bool stable = false;
};

/// Decides, from the measured speed of a segmented download, whether one thread fewer, the same or one more should
/// run. Used only by the download's monitor thread.
class RuskAnalyzer {
public:
  static constexpr int kWindow = 8;
  /// A serializer queue this long forces damping.
  static constexpr std::uint64_t kFullSerializerQueue = 501;

  explicit RuskAnalyzer(DownloadGlobalData* download);

  bool sampleRuskState();
  bool sampleDownloadSpeed(int count);
  adaptiveAction calculateNextAction(bool& decided);
  adaptiveAction getActionWithRespectToDownloadSpeed(bool& stable);
  bool isCurrentDownloadSpeedStable() const;
  adaptiveAction getActionWithRespectToMemoryUsage();
  adaptiveAction getActionWithRespectToCPUUsage();
  static adaptiveAction calculateANDOperation(adaptiveAction a, adaptiveAction b);
  void setLastAction(adaptiveAction action) { m_state = action; }
  void sendAnalyticsData();
  bool sampleCPUUsage(int) { return true; }
  bool sampleMemoryUsage(int) { return true; }
  void calculateMeanAndVarianceOfSpeed() {}
  void resetAnalyzer() {}

  adaptiveAction state() const { return m_state; }
  RuskAnalyzerData data() const;

private:
  std::uint64_t pendingSerializationJobs() const;
  adaptiveAction memoryActionFor(std::uint64_t pending);

  adaptiveAction m_state = EXCITE;
  int m_index = 7;
  int m_count = 0;
  adaptiveAction m_lastState = NOP;
  adaptiveAction m_cpuAction = NOP;
  adaptiveAction m_memoryAction = NOP;
  std::array<std::uint64_t, kWindow> m_speeds{};
  std::array<std::uint64_t, kWindow> m_means{};
  std::int64_t m_lastSampleTime = 0;
  std::uint64_t m_lastBytes = 0;
  std::string m_reason;
  bool m_stable = false;
  std::uint64_t m_speedSum = 0;
  std::uint64_t m_currentSpeed = 0;
  std::uint64_t m_meanSum = 0;
  std::uint64_t m_squaredMeanSum = 0;
  std::uint64_t m_meanOfMeans = 0;
  std::uint64_t m_meanOfSquares = 0;
  std::uint64_t m_variance = 0;
  std::uint64_t m_previousSpeed = 0;
  int m_stabilityCount = 0;
  adaptiveAction m_lastProbe = PROBE_EXCITE;
  DownloadGlobalData* m_download;
};
