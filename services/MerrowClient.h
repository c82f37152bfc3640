#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/http/HTTPConnector.h"

class ContainerClient;
class ExternalGatewayBase;

namespace TamselUtils {
class SecureDiskCache;
}

/// What personalised content a client asks for.
enum personalizationItem : std::int32_t {
  APPS_BANNER = 0,
  ORRIN_PANELS_DATA = 1,
  ORRIN_CAMPAIGN_DATA = 2,
};

/// The identity under which a client sends its messages, and its item.
struct MerrowClientInfo {
  std::string sourceAppletId;
  std::string sourceAppletVersion;
  std::string sourceAppletInstanceId;
  personalizationItem item = APPS_BANNER;
};

/// The personalisation service's client: posts one request that describes the user and the surfaces asked for, and
/// returns the service's JSON reply. With its cache on it keeps the last reply per user and item on disk, with an
/// integrity hash, and answers from it until the reply's "expirationDTS".
///
/// A client belongs to its owner's thread and takes no lock; clients of one user and item share the cache files.
class MerrowClient {
public:
  enum eMerrowTimeFormats : std::int32_t { EPOCH_MILLISECONDS = 1, ISO_8601_TEXT = 2 };

  /// Reads the user id from the container client's profile, once.
  MerrowClient(ExternalGatewayBase* gateway, const MerrowClientInfo& info, ContainerClient* containerClient,
               eMerrowTimeFormats timeFormat, const std::vector<std::string>& surfaces, bool cacheEnabled,
               const std::map<std::string, std::string>& contextParams);
  ~MerrowClient();
  MerrowClient(const MerrowClient&) = delete;
  MerrowClient& operator=(const MerrowClient&) = delete;

  void appendMerrowSurfaceList(const std::vector<std::string>& surfaces);
  /// A parameter already present keeps its value.
  void appendContextParams(const std::map<std::string, std::string>& params);

  /// The cached reply while it is valid, unless `force`; else a fresh one. `item` is not read: the client's governs.
  bool refreshMerrowData(const std::string& url, std::string& out, personalizationItem item, bool force,
                         bool offlineOnly);
  bool fetchAndCacheLatestMerrowData(const std::string& url, std::string& out);
  bool getLatestMerrowData(const std::string& url, std::string& out);
  /// "" when the profile does not parse.
  std::string prepareMerrowServiceBody(const std::string& profileXml) const;
  bool isCachedDataValid(const std::string& cached, personalizationItem item) const;
  bool doesCachedMerrowDataValid();
  static bool isTimeStampExpired(eMerrowTimeFormats format, const std::string& text);
  std::string getPersistentMerrowDataPath() const;
  std::string getPersonalizationItemStr() const;
  /// Synchronous, to this library itself; "" for an empty name.
  std::string sendSyncMessageToContainer(const std::string& message, const std::string& payload);
  void sendErrorAnalytics(const std::string& url, TamselUtils::HTTPConnectorResponse code);

private:
  std::string profileUserID() const;
  /// A synchronous message under the client's identity; the reply.
  std::string sendSyncMessageToApplet(const char* applet, const std::string& name, const std::string& payload);
  /// Makes the cache of that user's folder, or none.
  void bindCacheToUser(const std::string& userID);

  bool m_cacheEnabled;
  ExternalGatewayBase* m_gateway;
  std::string m_sourceAppletId;
  std::string m_sourceAppletVersion;
  std::string m_sourceAppletInstanceId;
  personalizationItem m_item;
  ContainerClient* m_containerClient;
  std::string m_userID;
  std::unique_ptr<TamselUtils::SecureDiskCache> m_cache;
  eMerrowTimeFormats m_timeFormat;
  std::set<std::string> m_surfaces;
  std::map<std::string, std::string> m_contextParams;
};
