// The standard descriptors 0, 1 and 2 of a program started with one of
// them closed ("vorlix run.cfg 2>&-"): the first file that it opened would
// get that number, and a line meant for standard error would land in the
// work file or the bulletin.
#ifndef VORLIX_SUPPORT_STANDARD_STREAMS_H_
#define VORLIX_SUPPORT_STANDARD_STREAMS_H_

namespace vorlix {

// Holds the number of each closed standard descriptor with /dev/null
// opened for reading only: no file opened later takes it, a read of it
// gives the end of the data at once, and a write to it still fails (EBADF)
// as on the closed descriptor. Returns false when one could not be held.
// Call it first in main, before anything is opened.
bool HoldClosedStandardStreams();

}  // namespace vorlix

#endif  // VORLIX_SUPPORT_STANDARD_STREAMS_H_
