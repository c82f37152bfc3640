#pragma once

#include <memory>
#include <string>

#include "include/hearthcore.h"

/// The library's own message record: what every sender builds and every handler receives. A value; the host's form
/// of it (`MessageStruct`) lives in a buffer that each object owns and lends out for one send.
class MessageObject {
public:
  MessageObject();
  /// Reads no more of `record` than its version carries.
  explicit MessageObject(const MessageStruct& record);
  /// The form that `ConvertToXMLString` writes; text that does not parse gives the defaults.
  explicit MessageObject(const std::string& xml);
  /// The copy gets a buffer of its own.
  MessageObject(const MessageObject& other);
  /// Keeps its own buffer.
  MessageObject& operator=(const MessageObject& other);
  ~MessageObject();

  /// The record in the host's form, version 3, pointing into this object's strings. Valid until the object changes
  /// or is destroyed; every call rewrites the same buffer.
  MessageStruct* convertToMessageStruct() const;
  /// The `<command>` document; "<undefined/>" when it cannot be written.
  std::string ConvertToXMLString(bool includePayload) const;
  /// True for a record whose nine strings are all present.
  static bool IsValidMessageStruct(const MessageStruct* record);

  std::string targetType = "Invalid";
  std::string targetID;
  std::string targetVersion;
  std::string targetInstanceID;
  std::string sourceID;
  std::string sourceVersion;
  std::string sourceInstanceID;
  std::string requestID;
  std::string message;
  std::string xmlData;
  bool isAsync = false;
  bool enableLog = true;
  bool mainThread = false;
  bool isMsgExternal = false;
  bool isInterProcessMsg = false;
  bool isInterCoreMsg = false;

private:
  struct FreeRecord {
    void operator()(MessageStruct* record) const;
  };
  std::unique_ptr<MessageStruct, FreeRecord> m_record;
};
