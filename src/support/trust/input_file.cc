#include "support/trust/input_file.h"

#include <fcntl.h>

#include "support/posix/posix.h"

namespace vorlix {

InputOpen OpenInputFile(const std::string& path) {
  posix::Result<Descriptor> opened =
      posix::Open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!opened.ok()) {
    InputOpen failed;
    failed.error = opened.error;
    return failed;
  }
  return TakeInputFile(opened.value.Release());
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
    const posix::Result<int> flags = posix::StatusFlags(fd);
    const posix::Status blocking =
        flags.ok() ? posix::SetStatusFlags(fd, flags.value & ~O_NONBLOCK)
                   : posix::Status{flags.error};
    if (!blocking.ok()) {
      input.error = blocking.error;
      input.file.Reset();
    }
  }
  return input;
}

}  // namespace vorlix
