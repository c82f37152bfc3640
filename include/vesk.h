/* The preference store: encrypted records addressed by domain, subDomain and key. Valid as C and as C++.
 * A reference is used by one thread at a time; several references, in one process or several, may share a file. */
#ifndef HEARTHCORE_VESK_H
#define HEARTHCORE_VESK_H

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One listed record. A field is null when it was not selected or is empty. */
typedef struct VeskData {
  char* domain;
  char* subDomain;
  char* key;
  char* value;
} VeskData;

/* Results: 0 success, -1 the store failed, -3 a bad argument, -4 the buffer is too small (the size needed has been
 * written back), -8 no record, -9 the delete failed, -10 no key opened the stored value, which has been deleted. */

/* A new reference on the file at dbPath, or on the user's default file when dbPath is null. Null on failure. */
void* vesk_createLibRef(const char* dbPath);

/* Closes and frees *ref, then sets it to null. -1 when the file cannot be closed; *ref then stays valid. */
int vesk_freeLibRef(void** ref);

/* Reads one value. *size is the size of the buffer that *value points to; with value null only the size needed is
 * written there. With encrypted false the value comes back as stored. */
int vesk_getValueForKey(void* ref, const char* domain, const char* subDomain, const char* key, char** value, int* size,
                        bool encrypted);

/* Inserts or replaces one record; a non-empty value is stored encrypted. */
int vesk_setValueForKey(void* ref, const char* domain, const char* subDomain, const char* key, const char* value);

/* Selects fieldName ("domain", "subDomain", "key", "value" or "*") of every record of domain and subDomain, and of
 * key when it is not null. The null-terminated list belongs to the reference and lasts until its next list or its
 * release. Values come back as stored. */
int vesk_getRecordsForFields(void* ref, const char* fieldName, const char* domain, const char* subDomain,
                             const char* key, VeskData*** records);

/* Deletes one record, or every record of domain and subDomain when key is null. */
int vesk_deleteRecordForFields(void* ref, const char* domain, const char* subDomain, const char* key);

void vesk_shutdown(void);

bool _is_runningInUserContext(void);

/* Set to false by every vesk_createLibRef. */
extern bool _runningInUserContext;

#ifdef __cplusplus
}
#endif

#endif
