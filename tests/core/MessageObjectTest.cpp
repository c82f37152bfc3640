#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "core/MessageObject.h"

namespace {

MessageStruct fullRecord(int version) {
  MessageStruct record{};
  record.version = version;
  record.targetType = "Applet";
  record.targetID = "tid";
  record.targetVersion = "tv";
  record.targetInstanceID = "ti";
  record.sourceID = "sid";
  record.sourceVersion = "sv";
  record.sourceInstanceID = "si";
  record.message = "ShowTab";
  record.xmlData = "<tab>1</tab>";
  record.isAsync = record.enableLog = record.mainThread = true;
  record.requestID = "r-1";
  record.isMsgExternal = record.isInterProcessMsg = record.isInterCoreMsg = true;
  return record;
}

constexpr std::array kStrings{&MessageObject::targetType,       &MessageObject::targetID,
                              &MessageObject::targetVersion,    &MessageObject::targetInstanceID,
                              &MessageObject::sourceID,         &MessageObject::sourceVersion,
                              &MessageObject::sourceInstanceID, &MessageObject::requestID,
                              &MessageObject::message,          &MessageObject::xmlData};
constexpr std::array kFlags{&MessageObject::isAsync,           &MessageObject::enableLog,
                            &MessageObject::mainThread,        &MessageObject::isMsgExternal,
                            &MessageObject::isInterProcessMsg, &MessageObject::isInterCoreMsg};

TEST(MessageObjectTest, ADefaultObjectIsAnInvalidTargetWithLoggingOn) {
  const MessageObject message;
  EXPECT_EQ(message.targetType, "Invalid");
  EXPECT_TRUE(message.enableLog);
  EXPECT_TRUE(message.targetID.empty() && message.requestID.empty() && message.xmlData.empty());
  EXPECT_FALSE(message.isAsync || message.mainThread || message.isMsgExternal || message.isInterProcessMsg ||
               message.isInterCoreMsg);
}

TEST(MessageObjectTest, ARecordIsReadAsFarAsItsVersionCarries) {
  struct Case {
    int version;
    bool v2;
    bool v3;
  };
  for (const Case& c : {Case{-1, false, false},
                        {0, false, false},
                        {1, false, false},
                        {2, true, false},
                        {3, true, true},
                        {7, true, true}}) {
    const MessageObject message(fullRecord(c.version));
    EXPECT_EQ(message.message, "ShowTab") << c.version;
    EXPECT_EQ(message.xmlData, "<tab>1</tab>") << c.version;
    EXPECT_TRUE(message.isAsync && message.enableLog && message.mainThread) << c.version;
    EXPECT_EQ(message.requestID, c.v2 ? "r-1" : "") << c.version;
    EXPECT_EQ(message.isMsgExternal, c.v2) << c.version;
    EXPECT_EQ(message.isInterProcessMsg, c.v3) << c.version;
    EXPECT_EQ(message.isInterCoreMsg, c.v3) << c.version;
  }
  MessageStruct noRequest = fullRecord(2);
  noRequest.requestID = nullptr;
  EXPECT_EQ(MessageObject(noRequest).requestID, "");
}

TEST(MessageObjectTest, ARecordIsValidWhenItsNineStringsArePresent) {
  EXPECT_FALSE(MessageObject::IsValidMessageStruct(nullptr));
  MessageStruct record = fullRecord(3);
  record.requestID = nullptr;
  EXPECT_TRUE(MessageObject::IsValidMessageStruct(&record));
  record.xmlData = "";
  EXPECT_TRUE(MessageObject::IsValidMessageStruct(&record));
  for (const char* MessageStruct::*field :
       {&MessageStruct::targetType, &MessageStruct::targetInstanceID, &MessageStruct::sourceID, &MessageStruct::message,
        &MessageStruct::xmlData}) {
    MessageStruct broken = fullRecord(3);
    broken.*field = nullptr;
    EXPECT_FALSE(MessageObject::IsValidMessageStruct(&broken));
  }
}

TEST(MessageObjectTest, TheHostFormIsVersionThreeAndPointsIntoTheObject) {
  const MessageObject message(fullRecord(1));
  const MessageStruct* record = message.convertToMessageStruct();
  EXPECT_EQ(record->version, 3);
  EXPECT_EQ(record->message, message.message.c_str());
  EXPECT_STREQ(record->requestID, "");
  EXPECT_TRUE(record->isAsync && record->enableLog && record->mainThread);
  EXPECT_FALSE(record->isMsgExternal);
}

TEST(MessageObjectTest, ACopyHasABufferOfItsOwn) {
  MessageStruct record = fullRecord(3);
  record.enableLog = false;  // every flag away from its default, so that one left behind shows
  MessageObject original(record);
  const MessageObject copy(original);
  const MessageStruct* copied = copy.convertToMessageStruct();
  const MessageStruct* own = original.convertToMessageStruct();
  EXPECT_NE(copied, own);
  original.message = "Changed";
  original.convertToMessageStruct();
  EXPECT_STREQ(copied->message, "ShowTab");

  MessageObject assigned;
  const MessageStruct* before = assigned.convertToMessageStruct();
  assigned = copy;
  EXPECT_EQ(assigned.convertToMessageStruct(), before);
  EXPECT_STREQ(before->message, "ShowTab");
  const MessageObject read(record);
  for (auto field : kStrings) EXPECT_EQ(assigned.*field, read.*field);
  for (auto flag : kFlags) EXPECT_EQ(assigned.*flag, read.*flag);
}

TEST(MessageObjectTest, TheXmlFormRoundTripsAllButTheLaterFlags) {
  MessageObject message(fullRecord(3));
  const MessageObject back(message.ConvertToXMLString(true));
  for (auto field : kStrings) EXPECT_EQ(back.*field, message.*field);
  EXPECT_TRUE(back.isAsync && back.enableLog && back.mainThread);
  EXPECT_FALSE(back.isMsgExternal || back.isInterProcessMsg || back.isInterCoreMsg);

  EXPECT_EQ(MessageObject(message.ConvertToXMLString(false)).xmlData, "");
  message.xmlData = "<open>a & b";
  const std::string escaped = message.ConvertToXMLString(true);
  EXPECT_NE(escaped.find("&lt;open&gt;a &amp; b"), std::string::npos) << escaped;
}

TEST(MessageObjectTest, FlagsAreReadCaseSensitively) {
  const MessageObject message(
      std::string("<command><enableLog>FALSE</enableLog><isAsync>TRUE</isAsync>"
                  "<mainThread>true</mainThread></command>"));
  EXPECT_TRUE(message.enableLog);
  EXPECT_FALSE(message.isAsync);
  EXPECT_TRUE(message.mainThread);
  EXPECT_EQ(MessageObject(std::string("not xml")).targetType, "Invalid");
}

}  // namespace
