/* How Hearthcore logs through its host. Valid as C and as C++. */
#ifndef HEARTHCORE_LOG_H
#define HEARTHCORE_LOG_H

#ifdef __cplusplus
extern "C" {
#endif

/* The host's log function. Levels run from 10 (trace) to 60 (fatal); arg4 and arg5 are always "". `format` is a
 * printf format followed by its values. Any thread may call it. */
typedef void (*LogMessageFn)(int level, const char* module, const char* component, const char* arg4, const char* arg5,
                             const char* format, ...);

/* Null until `initialize` stores the host's function here; `finalize` leaves it set. */
extern LogMessageFn kLogMessageFnPtr;

/* The module name of the library's own lines. */
extern const char* kModuleName;

#ifdef __cplusplus
}
#endif

#endif
