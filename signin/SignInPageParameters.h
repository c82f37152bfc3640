#pragma once

#include <map>
#include <string>

class ApplicationContext;

/// Adds the library's own query parameters to a sign-in page URL: the marketing-permission switch, the state that
/// names the app and its version, and, once the device has a registration id, the sign-in context parameters of the
/// licensing service (after a fragment, if there is one). Runs on the caller's thread and may block for that request.
void appendAdditionalWicketURLParams(ApplicationContext& context, std::string& url);

/// The analytics attributes that report one answer of the identity extension. The answer's data never goes in.
std::map<std::string, std::string> identityApiAnalyticsAttributes(const std::string& api, const std::string& status,
                                                                  const std::string& errorCode,
                                                                  const std::string& subErrorCode,
                                                                  const std::string& errorDesc);
/// Sends those attributes as one ingest event.
void sendApiResponseAnalytics(ApplicationContext& context, const std::string& api, const std::string& status,
                              const std::string& errorCode, const std::string& subErrorCode,
                              const std::string& errorDesc);
