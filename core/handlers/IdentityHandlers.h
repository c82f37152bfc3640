#pragma once

#include <string>

class MessageObject;

/// An answer or an event of the identity extension, for the sign-in state machine; replies "true".
std::string PALLOTW_RESPONSE_MSG(const MessageObject& message);
/// Another applet asks for the signed-in user's profile for its own identity client; the answer goes to it later as
/// "TollanProfileForClient". Replies "".
std::string GetTollanProfileForClient(const MessageObject& message);
