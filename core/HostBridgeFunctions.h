#pragma once

#include <string>
#include <vector>

// Small decisions, documents and sends that the message handlers and the workflows share. Each runs on its
// caller's thread; those that send block until the host answers.

/// Whether IT administration hides the applet: the part of its id before the first "_", in lower case.
bool isAppletHidden(const std::string& appletName);

/// Cuts `text` at every character of `delimiters`, keeping empty pieces.
std::vector<std::string> splitString(const std::string& text, const std::string& delimiters);

/// 1, 0 or -1 as the dotted version `a` is higher than, equal to or lower than `b`.
int CompareNumericalVersion(const std::string& a, const std::string& b);

/// Whether self-update is allowed. When IT administration switched it off and `sendAnalytics` is set, says so in
/// analytics first.
bool isSelfUpdateEnabled(const bool& sendAnalytics);

/// The document of a "ShowTab" request.
void createShowTabRequestXml(std::string& xml, const std::string& tabId, const std::string& tabVersion);

/// Asks the notification engine to deliver one kind of remote command to this library as `deliveryName`.
void sendRegisterMessageRequestToZolm(const std::string& type, const std::string& subtype,
                                      const std::string& deliveryName);

/// The analytics event for a change of the automatic-update setting.
void sendAnalyticsForChangeInUpToDateCheckState(std::string& userSelected, std::string& actualResolved);

/// Tells the container UI to drop its cached preferences.
void sendClearPrefCacheToUI(std::string& unused);

/// Opens `url` behind the identity service's jump URL; "0" when it was opened, else "-1" or an error code.
std::string LaunchTollanJumpURL(const std::string& url, const std::string& clientId, const std::string& scope);
std::string openTollanJumpUrlHelper(const std::string& url, const std::string& clientId, const std::string& scope,
                                    std::string& jumpUrl);

/// Whether the host reports the machine online.
bool IsConnectedToInternet();
