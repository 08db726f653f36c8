#include "support/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace vorlix {

bool HoldClosedStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
      continue;
    }
    // The lower descriptors are open by now, so open() gives `fd` itself:
    // it always takes the lowest free number.
    int held = -1;
    do {
      held = open("/dev/null", O_RDONLY);
    } while (held < 0 && errno == EINTR);
    if (held != fd) {
      if (held >= 0) {
        close(held);
      }
      return false;
    }
  }
  return true;
}

}  // namespace vorlix
