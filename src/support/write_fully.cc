#include "support/write_fully.h"

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>

namespace vorlix {

namespace {

// The most one call is given, so that its count always fits ssize_t, on 32
// bits too.
constexpr size_t kLargestPiece = size_t{1} << 30;

}  // namespace

int WriteFully(int fd, const char* bytes, size_t size, int64_t offset) {
  size_t done = 0;
  while (done < size) {
    const size_t piece = size - done < kLargestPiece ? size - done
                                                     : kLargestPiece;
    const ssize_t put =
        offset < 0
            ? write(fd, bytes + done, piece)
            : pwrite(fd, bytes + done, piece,
                     static_cast<off_t>(offset + static_cast<int64_t>(done)));
    if (put < 0 && errno == EINTR) {
      continue;
    }
    if (put < 0) {
      return errno;
    }
    if (put == 0) {
      return ENOSPC;
    }
    done += static_cast<size_t>(put);
  }
  return 0;
}

}  // namespace vorlix
