// Memory taken from the system in whole pages and given back to it when it
// is freed, for the large tables of a run: a table that grows or is dropped
// leaves nothing resident behind it, whichever thread made it, where the
// heap of that thread would keep the freed room.
#ifndef VORLIX_SUPPORT_MEMORY_PAGE_MEMORY_H_
#define VORLIX_SUPPORT_MEMORY_PAGE_MEMORY_H_

#include <cstddef>

namespace vorlix {

// Returns `bytes` bytes of zeroed memory in pages of their own. Where the
// system has none, calls the new-handler as operator new does, and throws
// std::bad_alloc when there is none.
void* AllocatePages(size_t bytes);

// Gives back memory that AllocatePages returned for `bytes` bytes.
void FreePages(void* memory, size_t bytes);

// Makes the C library map blocks of 128 KiB or more on their own and unmap
// them when freed, for libraries' buffers (a decoder's 16 MiB window would
// stay in each thread's heap). Does nothing where it has no such setting.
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

#endif  // VORLIX_SUPPORT_MEMORY_PAGE_MEMORY_H_
