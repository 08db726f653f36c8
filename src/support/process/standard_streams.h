// Closed standard descriptors ("vorlix x.cfg 2>&-"), held so no file gets one.
#ifndef VORLIX_SUPPORT_PROCESS_STANDARD_STREAMS_H_
#define VORLIX_SUPPORT_PROCESS_STANDARD_STREAMS_H_

namespace vorlix {

// Holds each closed 0, 1, 2 with /dev/null read-only (reads end, writes fail
// EBADF); false when one could not be held. Call first in main.
bool HoldClosedStandardStreams();

}  // namespace vorlix

#endif  // VORLIX_SUPPORT_PROCESS_STANDARD_STREAMS_H_
