#include "support/process/standard_streams.h"

#include <fcntl.h>

#include <cerrno>

#include "support/posix/posix.h"

namespace vorlix {

bool HoldClosedStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (posix::StatusFlags(fd).error != EBADF) {
      continue;
    }
    // The lower descriptors are open by now, so the open gives `fd` itself:
    // it always takes the lowest free number.
    posix::Result<Descriptor> held = posix::Open("/dev/null", O_RDONLY);
    if (!held.ok() || held.value.get() != fd) {
      return false;
    }
    held.value.Release();
  }
  return true;
}

}  // namespace vorlix
