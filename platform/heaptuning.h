#pragma once

namespace platform {

// Pages of a few megabytes are built by copying them from pass to pass. By
// default glibc maps every block above a few hundred kilobytes on its own and
// unmaps it when freed, so each copy faults its memory in anew; that made a
// page of 10 000 rows cost more than ten times one of 1 000. Blocks up to
// 32 MB come from the heap instead, and the heap returns memory to the system
// once 64 MB lie free at its top. Called first thing in main().
void keepLargeBlocksInHeap();

} // namespace platform
