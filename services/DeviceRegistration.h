#pragma once

#include <string>

class ApplicationContext;
class MessageObject;

/// The device-registration service keeps one record per machine of a signed-in user: what the device is and which
/// applications it has. The library uploads it when it has no registration GUID yet and on "UploadDataToQuell",
/// keeps the GUID that the service hands back (the profile's `m_quellGuid`, persisted in the unencrypted preference
/// "QuellGuid") and announces it. Both run on the thread that delivers the message; the profile's lock guards the
/// GUID, and no lock is held across a request.

/// The handler of "isQuellServiceEnabled": the service is always on.
std::string isQuellServiceEnabled(const MessageObject& message);
/// The handler of "UploadDataToQuell": the payload is the applications XML, or empty. Replies the GUID after the
/// upload, or "" when no upload was made.
std::string UploadDataToQuell(const MessageObject& message);
/// Makes sure a registration GUID exists (uploading when there is none, or when `reRegister`), then sends it to the
/// main web view and the container UI as "UpdateQuellGuid".
void populateQuellGuid(const bool& reRegister);
/// `xml` (an empty text as "<applications/>") with the desktop app's own "application" entry appended; `out` is left
/// alone when `xml` does not parse.
void addStarloomSpecificDataToQuell(std::string& out, const std::string& xml);

// The device and push messages of the host.

/// Keeps the push device id of "//device-id" when it is new, then announces the registration GUID.
std::string DeviceRegistered(const MessageObject& message);
std::string DeviceUnRegistered(const MessageObject& message);
/// The whole payload is the machine's push token.
std::string UpdateMachineDeviceToken(const MessageObject& message);
std::string HandleDevicePushNotificationStatus(const MessageObject& message);

/// One request to the device-registration or push service, with the headers both take: the app id, the bearer
/// token, `deviceId`, the content type and the identity client id. `host` is a bare host name. The connector's
/// result; 4, unsent, when a header value would break its line.
int sendDeviceServiceRequest(ApplicationContext& context, const std::string& host, const std::string& path,
                             const std::string& method, const std::string& deviceId, const std::string& body,
                             std::string& answer);
