#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Json {
class Value;
}

class MerrowSession;

/// The panels that the main window's web UI takes from a server rather than from the host: fetches their
/// description (a JSON file) over HTTP, keeps it in memory for 23 hours, fills in the base URLs it refers to and
/// wraps it in the init configuration. It also keeps the personalised panel data of the library's own surfaces and
/// the two feature states that switch these sources on. A switch-off or a sign-out's reset empties the caches, and an
/// answer to a request that began before it is not kept.
///
/// Any thread may call it. `m_mutex`, a leaf, guards every field and is never held across a request: a fetch reads
/// what it needs, asks the server with no lock held, and stores the answer. The personalisation client is shared, so
/// a reset at sign-out drops the manager's hold on it while a fetch that runs keeps its own.
class PanelDataManager {
public:
  PanelDataManager();
  ~PanelDataManager();
  PanelDataManager(const PanelDataManager&) = delete;
  PanelDataManager& operator=(const PanelDataManager&) = delete;

  /// The panel-data JSON, from memory while fresh, else fetched; the cached text when the fetch fails.
  std::string getServerPanelsData(bool force);
  /// The init configuration that carries the panel data.
  std::string fetchAndProcessPanelsData(bool force);
  /// The personalised panel data, from memory or fetched; "" when it is off or cannot be had.
  std::string fetchMerrowPanelsData(bool force);
  /// Appends the personalisation surfaces that the panel data names.
  bool getMerrowSurfacesList(std::vector<std::string>& surfaces);
  static void traverseServerPanelDataJSON(const Json::Value& node, const std::string& path,
                                          std::vector<std::string>& surfaces);
  std::string getMerrowPanelData() const;

  void setMerrowFeatureState(bool enabled, const std::string& config);
  void setServerPanelsFeatureState(bool enabled, const std::string& configXml);
  bool getServerPanelsFeatureState() const;
  int getServerPanelsLoadTimeout() const;
  /// The sign-out reset: drops both data texts and the personalisation client; the feature states stay.
  void resetPanelData();

  /// Seconds that the fetched panel data stays fresh.
  static constexpr std::uint32_t kCacheSeconds = 82800;
  /// How long a panel-data request may take; tests shorten it.
  static std::atomic<int> requestTimeoutSeconds;

private:
  mutable std::mutex m_mutex;               // a leaf: guards everything below
  std::shared_ptr<MerrowSession> m_merrow;  // the personalisation client with its container client
  std::time_t m_lastFetchTime = 0;
  std::optional<std::string> m_merrowEndpoint;  // the settings' default until the feature names one
  std::string m_serverPanelsData;
  std::string m_merrowPanelsData;
  bool m_merrowFeatureEnabled = false;
  bool m_serverPanelsFeatureEnabled = false;
  std::int32_t m_serverPanelsLoadTimeout = 90;
  std::string m_serverPanelsURL;
  // Each emptying of a cache counts one up: an answer is kept only when no emptying came after its request began.
  std::uint64_t m_serverPanelsGeneration = 0;
  std::uint64_t m_merrowGeneration = 0;
};
