#pragma once

// The feature-flag client framework as this library calls it: six C entry points of a shared library, loaded at
// run time. Strings are NUL-terminated UTF-8; results are plain integers.

#include <cstdint>

extern "C" {

typedef struct TarnbyServiceHandler TarnbyServiceHandler;

/// One flag: its name and its Base64 value, which may be null.
typedef struct Feature {
  const char* name;
  const char* value;
} Feature;

/// What the framework's callback is told: below 2, the flags are there.
typedef int TarnbyEventType;
enum {
  TARNBY_EVENT_DATA_AVAILABLE = 0,
  TARNBY_EVENT_DATA_UPDATED = 1,
  TARNBY_EVENT_SYNC_TIMEOUT = 2,
  TARNBY_EVENT_PROXY_AUTH_FAILED = 3,
};

/// What `TarnbyInit` answers.
enum {
  TARNBY_INIT_PENDING = 1,
  TARNBY_INIT_READY = 2,
  TARNBY_INIT_SYNCING = 3,
  TARNBY_INIT_FAILED = 4,
};

typedef void (*TarnbyCallbackFn)(TarnbyServiceHandler* handle, TarnbyEventType event);

typedef struct TarnbyCustomPair {
  const char* key;
  const char* value;
} TarnbyCustomPair;

typedef struct TarnbyCustomPairs {
  const TarnbyCustomPair* pairs;
  std::int32_t count;
} TarnbyCustomPairs;

typedef int (*TarnbySetProxyCredentialFn)(const char* user, const char* password);
typedef int (*TarnbyInitFn)(TarnbyServiceHandler** handle, const char* clientID, const char* authorization,
                            const char* clientIDAgain, const char* productCode, const char* productVersion,
                            const char* locale, int mode, const char* userID, TarnbyCallbackFn callback,
                            const TarnbyCustomPairs* customPairs);
typedef int (*TarnbyGetFeaturesFn)(TarnbyServiceHandler* handle, Feature** features, std::int32_t* count,
                                   unsigned char* fromCache);
typedef int (*TarnbyReleaseFeaturesFn)(TarnbyServiceHandler* handle, Feature* features, std::int32_t count);
typedef int (*TarnbyIsFeatureEnabledFn)(TarnbyServiceHandler* handle, const char* releaseName, const char* featureName,
                                        unsigned char* enabled, Feature** feature);
typedef int (*TarnbyDestroyFn)(TarnbyServiceHandler* handle);
}
