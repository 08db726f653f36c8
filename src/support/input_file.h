// Files that a run reads, opened once by name and vetted from the
// descriptor: what the open reached is what the run reads, whatever the
// name comes to name afterwards.
#ifndef VORLIX_SUPPORT_INPUT_FILE_H_
#define VORLIX_SUPPORT_INPUT_FILE_H_

#include <sys/stat.h>

#include <string>

#include "support/posix/descriptor.h"

namespace vorlix {

// What OpenInputFile found.
struct InputOpen {
  Descriptor file;       // open for reading; not valid when the open failed
  struct stat status{};  // fstat of `file`, when it is valid
  int error = 0;         // the system's error number of a failed open
};

// Opens `path` for reading once, without waiting on a FIFO or a device and
// without taking a terminal as the controlling one, and looks at what it
// reached with fstat(). A regular file is left in blocking mode; anything
// else is returned open as it is, for the caller to refuse or pass over by
// its status.
InputOpen OpenInputFile(const std::string& path);

// Looks at the descriptor `fd` that a walk opened as OpenInputFile looks at
// what it opens: its status, and blocking mode for a regular file.
InputOpen TakeInputFile(int fd);

}  // namespace vorlix

#endif  // VORLIX_SUPPORT_INPUT_FILE_H_
