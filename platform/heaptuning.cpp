/*
 * Applies two glibc malloc thresholds through mallopt, given in megabytes by shifting 20 bits.
 */
#include "platform/heaptuning.h"

#include <malloc.h>

namespace platform {

void keepLargeBlocksInHeap() {
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
}

} // namespace platform
