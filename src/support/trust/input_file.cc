/*
 * Both ways in end at one InputOpen: a path is opened without waiting, and its descriptor is
 * handed to the same code that takes an open one. Ownership is taken first, so a later failure
 * closes the descriptor.
 */
#include "support/trust/input_file.h"

#include <fcntl.h>

#include "support/posix/posix.h"

namespace vorlix {

InputOpen OpenInputFile(const std::string& path) {
  posix::Result<Descriptor> opened =
      posix::Open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  return opened.ok() ? TakeInputFile(opened.value.Release())
                     : InputOpen{Descriptor(), {}, opened.error};
}

InputOpen TakeInputFile(int fd) {
  InputOpen input;
  input.file.Reset(fd);
  const posix::Result<struct stat> status = posix::FileStatus(fd);
  if (!status.ok()) {
    input.error = status.error;
    input.file.Reset();
    return input;
  }
  input.status = status.value;
  if (S_ISREG(input.status.st_mode)) {
    // O_NONBLOCK served the open; reads of a regular file go without it.
    input.error = ClearNonBlocking(fd);
    if (input.error != 0) {
      input.file.Reset();
    }
  }
  return input;
}

int ClearNonBlocking(int fd) {
  const posix::Result<int> flags = posix::StatusFlags(fd);
  return flags.ok() ? posix::SetStatusFlags(fd, flags.value & ~O_NONBLOCK).error
                    : flags.error;
}

}  // namespace vorlix
