#include "support/memory/page_memory.h"

#include <sys/mman.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <new>

namespace vorlix {

void* AllocatePages(size_t bytes) {
  // An empty request still gets a page, so that every pointer is its own.
  const size_t size = bytes == 0 ? 1 : bytes;
  while (true) {
    void* memory = mmap(nullptr,
                        size,
                        PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS,
                        -1,
                        0);
    if (memory != MAP_FAILED) {
      return memory;
    }
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) {
      throw std::bad_alloc();
    }
    handler();
  }
}

void FreePages(void* memory, size_t bytes) {
  if (memory != nullptr) {
    munmap(memory, bytes == 0 ? 1 : bytes);
  }
}

#if defined(__GLIBC__)
void GiveLargeFreedBlocksBack() {
  // Setting the bound at all keeps glibc from moving it.
  (void)mallopt(M_MMAP_THRESHOLD, 128 * 1024);
}
#else
void GiveLargeFreedBlocksBack() {}
#endif

}  // namespace vorlix
