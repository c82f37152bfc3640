#pragma once

#include <string>

#include "platform/http/HTTPConnector.h"

class ApplicationContext;

/// Sends one request of the profile's services on the calling thread, through the proxy with the credentials that
/// the context holds.
TamselUtils::HTTPConnectorResponse sendProfileRequest(ApplicationContext& context,
                                                      TamselUtils::HTTPConnector& connector,
                                                      const TamselUtils::HTTPRequest& request,
                                                      TamselUtils::HTTPResponseHeaders& headers, std::string& body);
