/*
 * Both ways in, by name or by descriptor, end in the same checks, so they share status, limit and
 * error numbers.
 */
#include "support/input_file.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdint>

#include "support/file_errors.h"

namespace vorlix {

InputOpen OpenInputFile(const std::string& path) {
  const int fd = OpenRetrying(path, O_RDONLY | O_NONBLOCK | O_NOCTTY, 0);
  if (fd < 0) {
    InputOpen failed;
    failed.error = errno;
    return failed;
  }
  return TakeInputFile(fd);
}

InputOpen TakeInputFile(int fd) {
  InputOpen input;
  input.file.Reset(fd);
  // Descriptor 32767 still passes; 32768 is refused with EMFILE, although it is open.
  if (fd > INT16_MAX) {
    input.file.Reset();
    input.error = EMFILE;
    return input;
  }
  if (fstat(fd, &input.status) != 0) {
    // Saved before Reset, since closing may overwrite errno.
    input.error = errno;
    input.file.Reset();
    return input;
  }
  if (S_ISREG(input.status.st_mode)) {
    const int flags = fcntl(fd, F_GETFL);
    // Clears O_NONBLOCK alone, keeping the other flags just read.
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
      input.error = errno;
      input.file.Reset();
    }
  }
  return input;
}

}  // namespace vorlix
