// Memory taken from the system in whole pages and given back to it when it
// is freed, for the large tables of a run: a table that grows or is dropped
// leaves nothing resident behind it, whichever thread made it, where the
// heap of that thread would keep the freed room.
#ifndef VORLIX_SUPPORT_PAGE_MEMORY_H_
#define VORLIX_SUPPORT_PAGE_MEMORY_H_

#include <cstddef>

namespace vorlix {

// Returns `bytes` bytes of zeroed memory in pages of their own. Where the
// system has none, calls the new-handler as operator new does, and throws
// std::bad_alloc when there is none.
void* AllocatePages(size_t bytes);

// Gives back memory that AllocatePages returned for `bytes` bytes.
void FreePages(void* memory, size_t bytes);

// Makes the C library's heap take every block of 128 KiB or more in pages
// of its own and give them back to the system when freed, as FreePages
// does, for the buffers that libraries allocate themselves (a decoder's
// window). glibc otherwise raises that bound to the largest block freed,
// up to 32 MiB, and keeps the next such block in the heap of the thread
// that frees it, resident: a 16 MiB window on every thread that ever
// decoded. Does nothing where the C library has no such setting.
void GiveLargeFreedBlocksBack();

// The allocator of a container kept in pages of its own.
template <typename T>
struct PageAllocator {
  using value_type = T;

  PageAllocator() = default;
  template <typename U>
  explicit PageAllocator(const PageAllocator<U>& /*other*/) {}

  static T* allocate(size_t count) {
    if (count > static_cast<size_t>(-1) / sizeof(T)) {
      return static_cast<T*>(AllocatePages(static_cast<size_t>(-1)));
    }
    return static_cast<T*>(AllocatePages(count * sizeof(T)));
  }
  static void deallocate(T* memory, size_t count) {
    FreePages(memory, count * sizeof(T));
  }

  friend bool operator==(const PageAllocator&, const PageAllocator&) {
    return true;
  }
};

}  // namespace vorlix

#endif  // VORLIX_SUPPORT_PAGE_MEMORY_H_
