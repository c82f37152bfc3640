#include "download/engine/RuskAnalyzer.h"

#include "download/engine/DownloadGlobalData.h"
#include "download/engine/ruskLogger.h"
#include "os/Clock.h"

namespace {

constexpr double kTolerance = 0.1;
constexpr double kProbeTolerance = 0.05;
constexpr int kProbeAfterStableEvaluations = 2;

enum class Divergence { Positive, Negative, Equal };

constexpr const char* reasonOf(Divergence divergence) {
  switch (divergence) {
    case Divergence::Positive: return "Positive Divergence";
    case Divergence::Negative: return "negative Divergence";
    case Divergence::Equal: return "Equal Divergence";
  }
  return "";
}

struct Transition {
  adaptiveAction next;
  adaptiveAction returned;
};

/// By state (DAMP .. PROBE_DAMP) and divergence (positive, negative, equal). NOP with an equal reading decides
/// elsewhere.
constexpr Transition kTransitions[5][3] = {
    /* DAMP */ {{DAMP, DAMP}, {EXCITE, EXCITE}, {DAMP, DAMP}},
    /* NOP */ {{EXCITE, EXCITE}, {DAMP, DAMP}, {NOP, NOP}},
    /* EXCITE */ {{EXCITE, EXCITE}, {DAMP, DAMP}, {NOP, NOP}},
    /* PROBE_EXCITE */ {{EXCITE, EXCITE}, {NOP, DAMP}, {NOP, DAMP}},
    /* PROBE_DAMP */ {{DAMP, DAMP}, {NOP, EXCITE}, {DAMP, DAMP}},
};

}  // namespace

const char* getStringVal(adaptiveAction action) {
  switch (action) {
    case DAMP: return "DAMP";
    case EXCITE: return "EXCITE";
    case PROBE_EXCITE: return "PROBE_EXCITE";
    case PROBE_DAMP: return "PROBE_DAMP";
    default: return "NOP";
  }
}

RuskAnalyzer::RuskAnalyzer(DownloadGlobalData* download) : m_download(download) {}

bool RuskAnalyzer::sampleRuskState() {
  m_index = (m_index + 1) % kWindow;
  m_count = m_count + 1 > kWindow ? kWindow : m_count + 1;
  sampleDownloadSpeed(m_count);
  return true;
}

bool RuskAnalyzer::sampleDownloadSpeed(int count) {
  const std::uint64_t bytes = m_download ? m_download->getBytesRead() : 0;
  const std::int64_t now = os::Clock::unixSeconds();
  std::uint64_t speed = 0;
  if (m_lastSampleTime == 0) {
    m_lastSampleTime = now;
    m_lastBytes = bytes;
  } else if (now != m_lastSampleTime) {
    speed = (bytes - m_lastBytes) / static_cast<std::uint64_t>(now - m_lastSampleTime) / 1000;
    m_lastSampleTime = now;
    m_lastBytes = bytes;
  }
  const auto n = static_cast<std::uint64_t>(count > 0 ? count : 1);

  m_speedSum -= m_speeds[m_index];
  m_speeds[m_index] = speed;
  m_speedSum += speed;
  m_currentSpeed = m_speedSum / n;

  m_meanSum -= m_means[m_index];
  m_squaredMeanSum -= m_means[m_index] * m_means[m_index];
  m_means[m_index] = m_currentSpeed;
  m_meanSum += m_currentSpeed;
  m_squaredMeanSum += m_currentSpeed * m_currentSpeed;
  m_meanOfMeans = m_meanSum / n;
  m_meanOfSquares = m_squaredMeanSum / n;
  const std::uint64_t square = m_meanOfMeans * m_meanOfMeans;
  m_variance = m_meanOfSquares > square ? m_meanOfSquares - square : 0;
  return true;
}

bool RuskAnalyzer::isCurrentDownloadSpeedStable() const {
  const auto t10 = static_cast<std::uint64_t>(static_cast<double>(m_meanOfMeans) * 0.1);
  return m_variance <= t10 * t10;
}

std::uint64_t RuskAnalyzer::pendingSerializationJobs() const {
  return m_download ? m_download->pendingSerializationJobs() : 0;
}

adaptiveAction RuskAnalyzer::memoryActionFor(std::uint64_t pending) {
  m_memoryAction = pending < kFullSerializerQueue ? NOP : DAMP;
  return m_memoryAction;
}

adaptiveAction RuskAnalyzer::getActionWithRespectToMemoryUsage() {
  return memoryActionFor(pendingSerializationJobs());
}

adaptiveAction RuskAnalyzer::getActionWithRespectToCPUUsage() {
  m_cpuAction = NOP;
  return m_cpuAction;
}

adaptiveAction RuskAnalyzer::calculateANDOperation(adaptiveAction a, adaptiveAction b) {
  const int product = static_cast<int>(a) * static_cast<int>(b);
  return product == 0 ? DAMP : product == 1 ? NOP : EXCITE;
}

adaptiveAction RuskAnalyzer::calculateNextAction(bool& decided) {
  m_stable = false;
  m_cpuAction = NOP;
  if (memoryActionFor(pendingSerializationJobs()) == DAMP) {
    m_state = DAMP;
    decided = true;
    return DAMP;
  }
  const adaptiveAction action = getActionWithRespectToDownloadSpeed(m_stable);
  decided = m_stable;
  return m_stable ? action : NOP;
}

adaptiveAction RuskAnalyzer::getActionWithRespectToDownloadSpeed(bool& stable) {
  stable = isCurrentDownloadSpeedStable();
  if (!stable) return NOP;

  const bool probing = m_state == PROBE_EXCITE || m_state == PROBE_DAMP;
  const auto d =
      static_cast<std::uint64_t>(static_cast<double>(m_previousSpeed) * (probing ? kProbeTolerance : kTolerance));
  const std::uint64_t c = m_currentSpeed;
  const std::uint64_t p = m_previousSpeed;
  const Divergence divergence = c > p + d ? Divergence::Positive : c + d < p ? Divergence::Negative : Divergence::Equal;

  if (divergence == Divergence::Equal && m_state == NOP) {
    ++m_stabilityCount;
    ruskLog()->info("the stability count is %d", m_stabilityCount);
  } else {
    m_stabilityCount = 0;
  }

  adaptiveAction returned;
  if (divergence == Divergence::Equal && m_state == NOP) {
    returned = NOP;
    if (m_stabilityCount >= kProbeAfterStableEvaluations) {
      if (m_lastProbe != PROBE_EXCITE) {
        m_state = m_lastProbe = PROBE_EXCITE;
        returned = EXCITE;
        ruskLog()->info("probe exciting the system - %d", m_stabilityCount);
      } else {
        m_state = m_lastProbe = PROBE_DAMP;
        returned = DAMP;
        ruskLog()->info("probe damping the system - %d", m_stabilityCount);
      }
      m_stabilityCount = 0;
    }
  } else {
    const Transition& transition = kTransitions[m_state][static_cast<int>(divergence)];
    m_state = transition.next;
    returned = transition.returned;
  }

  m_reason = reasonOf(divergence);
  m_previousSpeed = c;
  m_lastState = m_state;
  return returned;
}

RuskAnalyzerData RuskAnalyzer::data() const {
  RuskAnalyzerData out;
  out.currentSpeed = m_currentSpeed;
  out.previousSpeed = m_previousSpeed;
  out.variance = m_variance;
  out.lastState = getStringVal(m_lastState);
  out.cpuAction = getStringVal(m_cpuAction);
  out.memoryAction = getStringVal(m_memoryAction);
  out.reason = m_reason;
  out.stable = m_stable;
  return out;
}

void RuskAnalyzer::sendAnalyticsData() {
  if (!m_download) return;
  const RuskAnalyzerData record = data();
  m_download->callIntercepts(IRuskIntercept::ANALYZER_DATA, &record, sizeof record);
}
