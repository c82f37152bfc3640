#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/cache/SecureDiskCache.h"

/// The feature-XML cache of one user, and the id it was made for.
class UserContextCache {
public:
  /// Null for an id that cannot name a folder of its own: empty, ".." or ".", or holding "/".
  static std::shared_ptr<UserContextCache> forUser(const std::string& userID);

  const std::string& userID() const { return m_userID; }
  /// The XML when its digest matches, else "".
  std::string read();
  void write(const std::string& xml);

private:
  UserContextCache(std::string userID, const std::string& basePath);

  std::string m_userID;
  std::mutex m_mutex;  // guards the files of `m_cache`; never held across a send
  TamselUtils::SecureDiskCache m_cache;
};

/// The client of the context service: one user-context or marketing-context fetch per object.
///
/// Whoever makes one owns it on their own thread: `init`, one fetch, then `getLastError` when the fetch failed.
/// A fetch blocks its caller for the whole download. What it stores lives in the application context.
class UserContextDataHandler {
public:
  bool init(const std::map<std::string, std::string>& queryParameters);
  bool getLastError(std::string& type, std::string& code) const;

  /// The request URL for the feature kind (true) or the marketing kind (false).
  std::string getResolvedContextServiceURL(bool features) const;
  /// One GET of the context service; true with the body in `reply` when the download succeeded.
  bool fetchUserContextData(bool features, std::string& reply, const std::string& appID = "");
  /// The feature XML from the service, or from the user's disk cache when the service cannot be reached; stored,
  /// applied and broadcast. False only when neither has it.
  bool fetchAndDispatchUserContextData();
  /// The feature XML that the service answers for one app; "" when the fetch failed. Nothing is stored.
  std::string fetchDovanDataforAppID(const std::string& appID);
  bool fetchMarketingContextData();
  bool dispatchUserContextToPanels(const std::string& xml);
  /// True when the feature-data broadcast was sent.
  bool broadcastFeatureData(const std::string& xml);

private:
  std::map<std::string, std::string> m_queryParameters;
  int m_lastErrorType = 0;
  int m_lastErrorCode = 0;
};
