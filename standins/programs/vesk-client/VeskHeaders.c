/* The store's headers are C as well: this file only has to compile. */
#include "include/vesk.h"
#include "include/vesk_native.h"

int vesk_client_reads_c_headers(void) {
  VeskData record = {0, 0, 0, 0};
  return record.domain == 0 && !_is_runningInUserContext();
}
