#pragma once

#include <string>
#include <utility>
#include <vector>

/// Builds the payloads of requests to the notification engine. Each answers false, leaving `xml` alone, when the
/// argument it needs is empty.
class CaddoRequestHelper {
public:
  /// (type, subtype) pairs.
  using Observers = std::vector<std::pair<std::string, std::string>>;

  static bool createRegisterUnregisterObserversRequest(std::string& xml, const Observers& observers,
                                                       const std::string& nameSpace);
  static bool createGetNotificationsRequest(std::string& xml, const std::string& nameSpace,
                                            const std::string& timestamp, const std::string& requestContext,
                                            const std::string& type, const std::string& subtype,
                                            const std::string& state, const std::string& pinned);
  static bool createPostUpdateNotificationsRequest(std::string& xml, const std::string& content,
                                                   const std::string& target, const std::string& nameSpace,
                                                   const std::string& requestContext);
};
