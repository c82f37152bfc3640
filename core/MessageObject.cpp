#include "core/MessageObject.h"

#include <cstdlib>
#include <new>

#include "platform/strings/Text.h"
#include "platform/xml/XMLParser.h"
#include "platform/xml/XmlReader.h"

namespace {

MessageStruct* newRecord() {
  auto* record = static_cast<MessageStruct*>(std::calloc(1, sizeof(MessageStruct)));
  if (!record) throw std::bad_alloc();
  record->version = 1;
  return record;
}

std::string copyOf(const char* text) {
  return text ? std::string(text) : std::string();
}

}  // namespace

void MessageObject::FreeRecord::operator()(MessageStruct* record) const {
  std::free(record);
}

MessageObject::MessageObject() : m_record(newRecord()) {}

MessageObject::MessageObject(const MessageStruct& record)
    : targetType(copyOf(record.targetType)),
      targetID(copyOf(record.targetID)),
      targetVersion(copyOf(record.targetVersion)),
      targetInstanceID(copyOf(record.targetInstanceID)),
      sourceID(copyOf(record.sourceID)),
      sourceVersion(copyOf(record.sourceVersion)),
      sourceInstanceID(copyOf(record.sourceInstanceID)),
      message(copyOf(record.message)),
      xmlData(copyOf(record.xmlData)),
      isAsync(record.isAsync),
      enableLog(record.enableLog),
      mainThread(record.mainThread),
      m_record(newRecord()) {
  // A host that writes an older version may have allocated only that much: nothing beyond it is touched.
  if (record.version >= 2) {
    requestID = copyOf(record.requestID);
    isMsgExternal = record.isMsgExternal;
  }
  if (record.version >= 3) {
    isInterProcessMsg = record.isInterProcessMsg;
    isInterCoreMsg = record.isInterCoreMsg;
  }
}

MessageObject::MessageObject(const std::string& xml) : m_record(newRecord()) {
  if (xml.empty()) return;
  XmlReader command(xml);
  if (!command) return;

  for (auto [query, field] : {std::pair{"//command/requestID", &requestID},
                              {"//command/targetType", &targetType},
                              {"//command/targetID", &targetID},
                              {"//command/targetVersion", &targetVersion},
                              {"//command/targetInstanceID", &targetInstanceID},
                              {"//command/sourceID", &sourceID},
                              {"//command/sourceVersion", &sourceVersion},
                              {"//command/sourceInstanceID", &sourceInstanceID},
                              {"//command/message", &message}}) {
    command.read(query, *field);
  }
  if (const XmlNode payload = command.node("//command/xmlData"))
    command.parser().getNodeFirstChildString(payload.handle(), xmlData);

  isAsync = command.text("//command/isAsync") == "true";
  enableLog = command.text("//command/enableLog") != "false";
  mainThread = command.text("//command/mainThread") == "true";
}

MessageObject::MessageObject(const MessageObject& other) : m_record(newRecord()) {
  *this = other;
}

MessageObject& MessageObject::operator=(const MessageObject& other) {
  if (this == &other) return *this;
  targetType = other.targetType;
  targetID = other.targetID;
  targetVersion = other.targetVersion;
  targetInstanceID = other.targetInstanceID;
  sourceID = other.sourceID;
  sourceVersion = other.sourceVersion;
  sourceInstanceID = other.sourceInstanceID;
  requestID = other.requestID;
  message = other.message;
  xmlData = other.xmlData;
  isAsync = other.isAsync;
  enableLog = other.enableLog;
  mainThread = other.mainThread;
  isMsgExternal = other.isMsgExternal;
  isInterProcessMsg = other.isInterProcessMsg;
  isInterCoreMsg = other.isInterCoreMsg;
  return *this;
}

MessageObject::~MessageObject() = default;

MessageStruct* MessageObject::convertToMessageStruct() const {
  MessageStruct& record = *m_record;
  record.version = 3;
  record.targetType = targetType.c_str();
  record.targetID = targetID.c_str();
  record.targetVersion = targetVersion.c_str();
  record.targetInstanceID = targetInstanceID.c_str();
  record.sourceID = sourceID.c_str();
  record.sourceVersion = sourceVersion.c_str();
  record.sourceInstanceID = sourceInstanceID.c_str();
  record.message = message.c_str();
  record.xmlData = xmlData.c_str();
  record.requestID = requestID.c_str();
  record.isAsync = isAsync;
  record.enableLog = enableLog;
  record.mainThread = mainThread;
  record.isMsgExternal = isMsgExternal;
  record.isInterProcessMsg = isInterProcessMsg;
  record.isInterCoreMsg = isInterCoreMsg;
  return m_record.get();
}

std::string MessageObject::ConvertToXMLString(bool includePayload) const {
  static constexpr const char* kUndefined = "<undefined/>";
  TamselUtils::XMLParser document;
  TamselUtils::XMLNodeHandle root = nullptr;
  if (!document.initWithXMLString("<command/>") || !document.getRootNode(&root)) return kUndefined;

  bool written = true;
  for (auto [name, value] : {std::pair{"requestID", requestID.c_str()},
                             {"targetType", targetType.c_str()},
                             {"targetID", targetID.c_str()},
                             {"targetVersion", targetVersion.c_str()},
                             {"targetInstanceID", targetInstanceID.c_str()},
                             {"sourceID", sourceID.c_str()},
                             {"sourceVersion", sourceVersion.c_str()},
                             {"sourceInstanceID", sourceInstanceID.c_str()},
                             {"message", message.c_str()},
                             {"isAsync", trueOrFalse(isAsync)},
                             {"enableLog", trueOrFalse(enableLog)},
                             {"mainThread", trueOrFalse(mainThread)},
                             {"isMsgExternal", trueOrFalse(isMsgExternal)},
                             {"isInterProcessMsg", trueOrFalse(isInterProcessMsg)},
                             {"isInterCoreMsg", trueOrFalse(isInterCoreMsg)}}) {
    written = written && document.addChildToNode(name, value, root);
  }

  TamselUtils::XMLNodeHandle payload = nullptr;
  written = written && document.addChildToNode("xmlData", "", root, &payload);
  if (written && includePayload && !xmlData.empty()) {
    TamselUtils::XMLParser embedded;
    TamselUtils::XMLNodeHandle embeddedRoot = nullptr;
    if (embedded.initWithXMLString(xmlData) && embedded.getRootNode(&embeddedRoot)) {
      written = document.addChildToNode(embeddedRoot, payload);
    } else {
      written = document.setValueForXQuery("/command/xmlData", xmlData);
    }
  }

  std::string xml;
  if (!written || !document.getXMLString(xml)) return kUndefined;
  return xml;
}

bool MessageObject::IsValidMessageStruct(const MessageStruct* record) {
  return record && record->targetType && record->targetID && record->targetVersion && record->targetInstanceID &&
         record->sourceID && record->sourceVersion && record->sourceInstanceID && record->message && record->xmlData;
}
