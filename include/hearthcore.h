/* The interface through which a host drives Hearthcore. Valid as C and as C++. */
#ifndef HEARTHCORE_H
#define HEARTHCORE_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "hearthcore_log.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One message, as it crosses between host and library. Strings are NUL-terminated and owned by whoever built the
 * record; the receiver copies what it keeps. A reader takes only what `version` carries: 1 ends after `mainThread`,
 * 2 adds `requestID` and `isMsgExternal`, 3 the last two flags. The library writes version 3. */
typedef struct MessageStruct {
  int32_t version;
  const char* targetType;
  const char* targetID;
  const char* targetVersion;
  const char* targetInstanceID;
  const char* sourceID;
  const char* sourceVersion;
  const char* sourceInstanceID;
  const char* message;
  const char* xmlData;
  bool isAsync;
  bool enableLog;
  bool mainThread;
  /* version 2 */
  const char* requestID;
  bool isMsgExternal;
  /* version 3 */
  bool isInterProcessMsg;
  bool isInterCoreMsg;
} MessageStruct;

/* Releases a reply string. Its result is not looked at. */
typedef bool (*FreeReplyFn)(const void* reply);

/* The host's send function: handles `message` and returns its reply, or null. It may store into `*freeOut` (null on
 * entry) the function that releases the reply. Any thread of the library may call it, also several at once. */
typedef const char* (*SendMessageFn)(const MessageStruct* message, FreeReplyFn* freeOut);

/* What the host hands to `initialize`. The library reads it only during the call. */
typedef struct InitializationStructure {
  void* leadingWord; /* not read */
  SendMessageFn sendMessageFn;
  LogMessageFn logMessageFn;
  void* spareWord1; /* kept, not used */
  void* spareWord2; /* kept, not used */
} InitializationStructure;

/* Call once before anything else. 0 on success, and also, doing nothing, when either argument is null; -1 when the
 * host's functions cannot be registered. An initialize of a library that is running, or that another thread is
 * starting or finalizing, or one called from inside a call of the library to the host, changes nothing and returns
 * -1. */
int initialize(const char* commandLineXml, InitializationStructure* host);

/* Handles one message on the calling thread. The reply is released with `*freeOut`; when that comes back null the
 * reply is a constant of the library and must not be released. */
const char* processMessage(const MessageStruct* message, FreeReplyFn* freeOut);

/* What `finalize` answers when it is called from inside a call that the library made to the host. */
#define HEARTHCORE_FINALIZE_REFUSED (-1)

/* Stops the library and frees it; call once, when the host is done with it. A `processMessage` that arrives from then
 * on is answered "" with a null release function and touches nothing. Calls still under way are told to stop: their
 * waits end, and the library starts no new call to the host. Finalize waits for them, and for the host's answers to
 * the calls that the library has made already, and then returns 0. Any thread of the host may call it, except one
 * that is inside a call of the library to the host (a send or a log line of one of the library's threads, or of a
 * `processMessage` under way): that thread still runs on the library once the host returns, so finalize refuses, does
 * nothing and returns HEARTHCORE_FINALIZE_REFUSED. Call it again from a thread of the host's own, outside the
 * library; the host may unload the library only once finalize has returned 0. */
int finalize(void);

/* Accepted and ignored. Always 0. */
int processCommandLine(const char* commandLineXml);

/* Intervals that a host may change before `initialize`. */
extern uint64_t timeBwAccessTokenRefresh;              /* ms */
extern uint64_t timeBwTwoPanelRefreshMessages;         /* ms */
extern uint64_t timeBwTwoContextFetchRefresh;          /* ms */
extern uint64_t timeBwTwoRefreshIntervals;             /* ms */
extern uint64_t minTimeBwTwoSelfUpdateTriggerRequests; /* s */
extern uint64_t peroidicRetryableInterval;             /* s */
extern uint64_t loadTollanTimeout;                     /* ms */

#ifdef __cplusplus
}
#define HEARTHCORE_STATIC_ASSERT static_assert
#else
#define HEARTHCORE_STATIC_ASSERT _Static_assert
#endif

/* Hosts are built apart from the library, so the layouts are fixed. */
HEARTHCORE_STATIC_ASSERT(sizeof(void*) == 8, "a 64-bit host");
HEARTHCORE_STATIC_ASSERT(sizeof(MessageStruct) == 104, "MessageStruct size");
HEARTHCORE_STATIC_ASSERT(offsetof(MessageStruct, targetType) == 8, "MessageStruct.targetType");
HEARTHCORE_STATIC_ASSERT(offsetof(MessageStruct, xmlData) == 72, "MessageStruct.xmlData");
HEARTHCORE_STATIC_ASSERT(offsetof(MessageStruct, isAsync) == 80, "MessageStruct.isAsync");
HEARTHCORE_STATIC_ASSERT(offsetof(MessageStruct, mainThread) == 82, "MessageStruct.mainThread");
HEARTHCORE_STATIC_ASSERT(offsetof(MessageStruct, requestID) == 88, "MessageStruct.requestID");
HEARTHCORE_STATIC_ASSERT(offsetof(MessageStruct, isMsgExternal) == 96, "MessageStruct.isMsgExternal");
HEARTHCORE_STATIC_ASSERT(offsetof(MessageStruct, isInterCoreMsg) == 98, "MessageStruct.isInterCoreMsg");
HEARTHCORE_STATIC_ASSERT(sizeof(InitializationStructure) == 40, "InitializationStructure size");
HEARTHCORE_STATIC_ASSERT(offsetof(InitializationStructure, sendMessageFn) == 8, "InitializationStructure.send");
HEARTHCORE_STATIC_ASSERT(offsetof(InitializationStructure, logMessageFn) == 16, "InitializationStructure.log");
HEARTHCORE_STATIC_ASSERT(offsetof(InitializationStructure, spareWord2) == 32, "InitializationStructure.spare");

/* The end of a version-1 record: a host that writes version 1 may stop here. */
#define HEARTHCORE_MESSAGE_V1_SIZE 83
/* The end of a version-2 record. */
#define HEARTHCORE_MESSAGE_V2_SIZE 97

#undef HEARTHCORE_STATIC_ASSERT

#endif
