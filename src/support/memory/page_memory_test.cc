#include "support/memory/page_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <vector>

namespace vorlix {
namespace {

TEST(PageMemory, HoldsWhatIsStoredAndGrowsAsAVector) {
  std::vector<uint32_t, PageAllocator<uint32_t>> values;
  for (uint32_t i = 0; i < 300000; ++i) {
    values.push_back(i * 7);
  }
  uint64_t sum = 0;
  for (const uint32_t value : values) {
    sum += value;
  }
  EXPECT_EQ(uint64_t{7} * 299999 * 300000 / 2, sum);
  values.assign(5, 0);
  values.shrink_to_fit();
  EXPECT_EQ(5u, values.size());
}

int handlerCalls = 0;

void CountAndGiveUp() {
  ++handlerCalls;
  std::set_new_handler(nullptr);
}

// Memory that cannot be had goes to the new-handler first, as operator new
// does, so that a run ends the same way whichever table failed.
TEST(PageMemory, MemoryThatCannotBeHadCallsTheNewHandler) {
  const std::new_handler before = std::set_new_handler(CountAndGiveUp);
  handlerCalls = 0;
  PageAllocator<uint64_t> allocator;
  EXPECT_THROW(allocator.allocate(static_cast<size_t>(-1) / 4), std::bad_alloc);
  EXPECT_EQ(1, handlerCalls);
  std::set_new_handler(before);
}

}  // namespace
}  // namespace vorlix
