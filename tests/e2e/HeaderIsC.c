/* The exported interface compiles as strict C, its layouts checked by its own static assertions. */
#include "include/hearthcore.h"

int hearthcoreHeaderIsC(void) {
  MessageStruct record = {0};
  InitializationStructure host = {0};
  record.version = 3;
  return record.version + (host.sendMessageFn == 0);
}
