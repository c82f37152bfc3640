#pragma once

#include <string>

#include "selfupdate/RunnelStateManager.h"
#include "selfupdate/SelfUpdateUIManager.h"
#include "selfupdate/ipc/CommunicationBridge.h"

class CommBridgeImpl;

namespace norvu::Hearthcore {

/// The XML messages exchanged with the launcher, one to a bridge packet of type 10. Stateless; any thread may call
/// it. The start and retry messages carry the proxy password, so no message text that is sent is ever logged.
class RunnelIPCHelper {
public:
  /// "/message/name", or "" when the text is not XML or has none.
  static std::string getMessageNameFromReceivedData(const std::string& text);
  /// Whether the text is the launcher's acknowledgement, "RUNNEL_STARTED" exactly.
  static bool checkACKPacket(const std::string& text);
  static bool checkQuitPacket(std::string& text);
  /// Fills what the message holds; a missing value, or text that is not XML, leaves the field as it was.
  static void getProgressStructFromProgressMessage(const std::string& text,
                                                   SelfUpdateUIManager::ProgressInfo& progress);
  /// Marks the error as the launcher's, then fills what the message holds.
  static void getErrorStructFromReceivedData(const std::string& text, RunnelCommunicationErrorStruct& error);

  // Each is true only when the bridge wrote the whole packet.
  /// Writes the update's version document to a new file in the temporary folder and sends its path with the proxy
  /// credentials. False also when that file cannot be written.
  static bool sendRunnelStartWorkflowMessage(CommBridgeImpl* bridge);
  static bool sendCancelPacketToRunnel(CommBridgeImpl* bridge);
  /// Sends the proxy credentials of the moment with the retry.
  static bool sendRetryPacketToRunnel(CommBridgeImpl* bridge);

  /// The packet that carries `text`: type 10, id 0xFFFF.
  static CommunicationBridge::CBPacket getCBPackerFromData(const std::string& text);
};

}  // namespace norvu::Hearthcore
