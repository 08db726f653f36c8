// The one write loop of the programs: every byte of a buffer reaches a
// descriptor, or the reason why not is returned. It allocates nothing and
// calls only write() and pwrite(), so a signal handler may use it too.
#ifndef VORLIX_SUPPORT_WRITE_FULLY_H_
#define VORLIX_SUPPORT_WRITE_FULLY_H_

#include <cstddef>
#include <cstdint>

namespace vorlix {

// Writes the `size` bytes at `bytes` to `fd`: at its file position, or at
// `offset` without moving it when `offset` is 0 or more. A write that a
// signal interrupted is made again. Returns 0, or the errno of the write
// that failed (ENOSPC for one that took no byte).
int WriteFully(int fd, const char* bytes, size_t size, int64_t offset = -1);

}  // namespace vorlix

#endif  // VORLIX_SUPPORT_WRITE_FULLY_H_
