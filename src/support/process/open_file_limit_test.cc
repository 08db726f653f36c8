#include "support/process/open_file_limit.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/posix/descriptor.h"

namespace vorlix {
namespace {

// Each descriptor opened takes one number from what is left, whatever its
// number, and closing it gives the number back.
TEST(DescriptorsLeft, FollowsTheDescriptorsOpenAndTheLimit) {
  const int64_t before = DescriptorsLeft();
  ASSERT_GT(before, 10);
  std::vector<Descriptor> opened;
  for (int i = 0; i < 5; ++i) {
    opened.emplace_back(open("/dev/null", O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(opened.back().valid());
  }
  // One far above the others, as a run with many files holds.
  rlimit limit{};
  ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &limit));
  const int high = static_cast<int>(
      std::min<rlim_t>(limit.rlim_cur, rlim_t{40000}) - 1);
  opened.emplace_back(fcntl(opened[0].get(), F_DUPFD_CLOEXEC, high));
  ASSERT_TRUE(opened.back().valid());
  EXPECT_EQ(before - 6, DescriptorsLeft());
  opened.clear();
  EXPECT_EQ(before, DescriptorsLeft());
  // Under a low soft limit, exactly as many opens go through as it says.
  rlimit lower = limit;
  lower.rlim_cur = 64;
  ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &lower));
  const int64_t underLower = DescriptorsLeft();
  int64_t opens = 0;
  for (;;) {
    Descriptor file(open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (!file.valid()) {
      break;
    }
    ++opens;
    opened.push_back(std::move(file));
  }
  opened.clear();
  ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &limit));
  EXPECT_LT(underLower, 64);
  EXPECT_EQ(opens, underLower);
}

}  // namespace
}  // namespace vorlix
