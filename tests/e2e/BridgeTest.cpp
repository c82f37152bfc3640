#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <thread>

#include "standins/host/Host.h"
#include "tests/support/OwnProcess.h"
#include "tests/support/RootTest.h"

using standins::Host;
using standins::HostMessage;
using standins::HostReply;

namespace {

class BridgeTest : public RootTest {
protected:
  Host host;

  // Never initialises the library itself, so a test can ask before initialize and after finalize
  // as well.
  HostReply ask(const std::string& name, const std::string& xml = "") {
    return host.send(HostMessage::toLibrary(name, xml));
  }
};

TEST_F(BridgeTest, RepliesFollowTheLibrarysStateAndCanBeReleased) {
  const HostReply before = ask("CanQuitNow");
  EXPECT_EQ(before.text, "");
  EXPECT_TRUE(before.constant);

  ASSERT_EQ(host.initialize(), 0);
  // Names match exactly: another case, a trailing space or no name at all gives
  // MethodNotFoundError. The first element spells out std::pair because the list's type is deduced
  // from it; the bare braces after it convert to that type.
  for (const auto& [name, reply] : {std::pair{"CanQuitNow", "false"},
                                    {"canquitnow", "MethodNotFoundError"},
                                    {"CanQuitNow ", "MethodNotFoundError"},
                                    {"", "MethodNotFoundError"},
                                    {"tessel.app.PingResponse", "true"}}) {
    const HostReply running = ask(name);
    EXPECT_EQ(running.text, reply) << name;
    // Even an error text counts as a reply to release here, unlike the constants of a library that
    // is not running.
    EXPECT_FALSE(running.constant) << name;
    EXPECT_TRUE(running.released) << name;
  }

  ASSERT_EQ(host.finalize(), 0);
  const HostReply after = ask("CanQuitNow");
  EXPECT_EQ(after.text, "");
  EXPECT_TRUE(after.constant);
}

TEST_F(BridgeTest, TheReleaseFunctionRefusesNull) {
  ASSERT_EQ(host.initialize(), 0);
  const HostMessage message = HostMessage::toLibrary("CanQuitNow");
  MessageStruct record{};
  record.version = 3;
  // The record borrows this string, so message must live until the call has returned.
  record.targetType = message.targetType.c_str();
  record.targetID = record.targetVersion = record.targetInstanceID = "";
  record.sourceID = record.sourceVersion = record.sourceInstanceID = "";
  record.message = "CanQuitNow";
  record.xmlData = "";
  // Called directly rather than through the host, so that the test holds the raw reply pointer and
  // the release function itself.
  auto* processMessage =
      reinterpret_cast<const char* (*)(const MessageStruct*, FreeReplyFn*)>(host.symbol("processMessage"));
  // Starts as null, so the check below proves that the library filled it in.
  FreeReplyFn release = nullptr;
  const char* reply = processMessage(&record, &release);
  ASSERT_NE(release, nullptr);
  // Compared before the release, because the pointer must not be read afterwards.
  EXPECT_STREQ(reply, "false");
  EXPECT_TRUE(release(reply));
  EXPECT_FALSE(release(nullptr));
}

TEST_F(BridgeTest, InvalidRecordsAreRefusedWithAConstant) {
  ASSERT_EQ(host.initialize(), 0);
  const HostReply none = host.sendRecord(nullptr);
  EXPECT_EQ(none.text, "InvalidArguments");
  EXPECT_TRUE(none.constant);

  // Pointers to members let one loop body null a different string in each pass; the record is
  // rebuilt each time, so no earlier null carries over.
  for (const char* MessageStruct::*field : {&MessageStruct::targetType, &MessageStruct::sourceInstanceID,
                                            &MessageStruct::message, &MessageStruct::xmlData}) {
    MessageStruct record{};
    record.version = 3;
    record.targetType = record.targetID = record.targetVersion = record.targetInstanceID = "";
    record.sourceID = record.sourceVersion = record.sourceInstanceID = "";
    record.message = "CanQuitNow";
    record.xmlData = "";
    record.*field = nullptr;
    const HostReply reply = host.sendRecord(&record);
    EXPECT_EQ(reply.text, "InvalidArguments");
    EXPECT_TRUE(reply.constant);
  }

  // A null requestID is not a fault: it reads as empty.
  HostMessage message = HostMessage::toLibrary("CanQuitNow");
  MessageStruct record{};
  // The requestID is left unset and so null; "false" is CanQuitNow's own answer, which shows that
  // the record was accepted.
  record.version = 2;
  record.targetType = message.targetType.c_str();
  record.targetID = record.targetVersion = record.targetInstanceID = "";
  record.sourceID = record.sourceVersion = record.sourceInstanceID = "";
  record.message = "CanQuitNow";
  record.xmlData = "";
  EXPECT_EQ(host.sendRecord(&record).text, "false");
}

TEST_F(BridgeTest, AVersionOneRecordIsReadNoFurtherThanItsEnd) {
  ASSERT_EQ(host.initialize(), 0);
  // Exactly as long as version 1: under the address sanitizer any read past it fails the test.
  auto* record = static_cast<MessageStruct*>(std::malloc(HEARTHCORE_MESSAGE_V1_SIZE));
  // The block ends at the version 1 size, so clearing sizeof *record would itself write past it.
  std::memset(record, 0, HEARTHCORE_MESSAGE_V1_SIZE);
  record->version = 1;
  record->targetType = "Applet";
  record->targetID = "ZetHearth_core";
  record->targetVersion = "1.0";
  record->targetInstanceID = record->sourceID = record->sourceVersion = record->sourceInstanceID = "";
  record->message = "CanQuitNow";
  record->xmlData = "";
  const HostReply reply = host.sendRecord(record);
  std::free(record);
  EXPECT_EQ(reply.text, "false");
}

TEST_F(BridgeTest, NullArgumentsLeaveTheLibraryUninitialisedAndSilent) {
  if (!inOwnProcess()) return runInOwnProcess();  // the log callback stays once an initialize stored it
  // host.initialize() takes no arguments, so a null can be passed only through the raw entry
  // point.
  auto* initialize = reinterpret_cast<int (*)(const char*, InitializationStructure*)>(host.symbol("initialize"));
  InitializationStructure callbacks{};
  // Zero comes back although nothing was initialised, so the return code alone does not tell; the
  // constant reply below does.
  EXPECT_EQ(initialize(nullptr, &callbacks), 0);
  EXPECT_EQ(initialize("<CommandLineArguments/>", nullptr), 0);
  EXPECT_TRUE(ask("CanQuitNow").constant);
  EXPECT_TRUE(host.logLines().empty());
  EXPECT_EQ(host.processCommandLine(nullptr), 0);
  EXPECT_EQ(host.processCommandLine("<CommandLineArguments/>"), 0);
}

TEST_F(BridgeTest, InitializeLogsThroughTheHost) {
  ASSERT_EQ(host.initialize(), 0);
  bool found = false;
  // All four fields must agree on the same line, and the text must match letter for letter as the
  // library writes it.
  for (const auto& line : host.logLines())
    found = found || (line.text == "intialization complete" && line.level == 10 && line.component == "zetExternal" &&
                      line.module == "zethearthcore");
  EXPECT_TRUE(found);
}

TEST_F(BridgeTest, ASecondInitializeAfterFinalizeBuildsAFreshLibrary) {
  // The second round fails if finalize leaves behind state that stops a new initialize or keeps
  // the library answering.
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(host.initialize(), 0);
    EXPECT_EQ(ask("CanQuitNow").text, "false") << round;
    ASSERT_EQ(host.finalize(), 0);
    EXPECT_TRUE(ask("CanQuitNow").constant) << round;
  }
}

TEST_F(BridgeTest, TheLibraryExportsItsInterfaceAndNoneOfItsDependencies) {
  // Functions and variables are both looked up by their linker names, so a C++ variable appears
  // mangled: in _Z9prefskeysB5cxx11 the 9 is the length of "prefskeys" and B5cxx11 an ABI tag.
  for (const char* name : {"initialize",
                           "processMessage",
                           "finalize",
                           "processCommandLine",
                           "kLogMessageFnPtr",
                           "kModuleName",
                           "_Z9prefskeysB5cxx11",
                           "timeBwAccessTokenRefresh",
                           "timeBwTwoPanelRefreshMessages",
                           "timeBwTwoContextFetchRefresh",
                           "timeBwTwoRefreshIntervals",
                           "minTimeBwTwoSelfUpdateTriggerRequests",
                           "peroidicRetryableInterval",
                           "loadTollanTimeout",
                           "showNextScrimCriticalSection",
                           "browserStateMachineCriticalSection",
                           "signInWaitCriticalSection",
                           "workflowWaitCriticalSection",
                           "waitEventCriticalSection",
                           "vesk_createLibRef",
                           "vesk_freeLibRef",
                           "vesk_getValueForKey",
                           "vesk_setValueForKey",
                           "vesk_getRecordsForFields",
                           "vesk_deleteRecordForFields",
                           "vesk_shutdown",
                           "_is_runningInUserContext"})
    EXPECT_NE(host.symbol(name), nullptr) << name;
  // dlsym also searches the library's dependencies, so a symbol found there counts only when it lies in the library.
  Dl_info library{};
  // dladdr returns 0 on failure, and dli_fbase is the load address of the object that holds the
  // symbol.
  ASSERT_NE(dladdr(host.symbol("initialize"), &library), 0);
  for (const char* name : {"freeReplyBuffer", "sqlite3_open_v2", "curl_easy_init", "xmlReadMemory", "lzma_code"}) {
    Dl_info where{};
    void* found = host.symbol(name);
    // Passes when the name is not found or lies in another object: a curl_easy_init found in a
    // shared libcurl has a different base, while one exported by this library has the same base
    // and fails.
    EXPECT_FALSE(found && dladdr(found, &where) && where.dli_fbase == library.dli_fbase) << name;
  }
  // kModuleName is itself a pointer variable, so the lookup gives the address of that pointer and
  // one more dereference reaches the text.
  auto* const* moduleName = static_cast<const char* const*>(host.symbol("kModuleName"));
  ASSERT_NE(moduleName, nullptr);
  EXPECT_STREQ(*moduleName, "zethearthcore");
}

TEST_F(BridgeTest, FinalizeWithoutInitializeIsHarmless) {
  EXPECT_EQ(host.finalize(), 0);
  EXPECT_TRUE(ask("CanQuitNow").constant);
}

TEST_F(BridgeTest, ConcurrentCallsAreEachAnswered) {
  ASSERT_EQ(host.initialize(), 0);
  // Atomic because eight threads add to it. Each correct reply adds 1 and a wrong one 0, so a
  // single bad answer leaves the sum below 1600.
  std::atomic<int> answered = 0;
  std::vector<std::thread> callers;
  for (int thread = 0; thread < 8; ++thread) {
    callers.emplace_back([&] {
      for (int call = 0; call < 200; ++call) answered += ask("CanQuitNow").text == "false";
    });
  }
  // The threads hold references to locals of this test, so they must end before it returns; the
  // total is also final only then.
  for (std::thread& caller : callers) caller.join();
  EXPECT_EQ(answered, 8 * 200);
}

}  // namespace
