// Files a run reads, opened once by name and vetted from the descriptor: the
// run reads what the open reached, whatever the name names later.
#ifndef VORLIX_SUPPORT_TRUST_INPUT_FILE_H_
#define VORLIX_SUPPORT_TRUST_INPUT_FILE_H_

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

// Opens `path` once, never waiting on a FIFO or device nor taking a terminal,
// and fstat()s it; a regular file is made blocking, anything else left open
// for the caller to judge by its status.
InputOpen OpenInputFile(const std::string& path);

// Does the same for the descriptor `fd` that a walk opened.
InputOpen TakeInputFile(int fd);

// Makes `fd` blocking; returns 0 or the system's error number.
int ClearNonBlocking(int fd);

}  // namespace vorlix

#endif  // VORLIX_SUPPORT_TRUST_INPUT_FILE_H_
