#include "support/memory/memory_ledger.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

namespace vorlix {
namespace {

TEST(MemoryLedger, AClaimWaitsUntilItFitsBesideThoseHeld) {
  MemoryLedger ledger(10);
  ledger.Acquire(6);
  std::atomic<bool> granted{false};
  std::thread second([&] {
    ledger.Acquire(6);  // 6 + 6 is over 10
    granted = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(granted) << "a claim went past the budget";
  EXPECT_EQ(6u, ledger.Held());
  ledger.Release(6);
  second.join();
  EXPECT_TRUE(granted);
  EXPECT_EQ(6u, ledger.Held());
  ledger.Acquire(4);  // exactly the budget
  EXPECT_EQ(10u, ledger.Held());
  ledger.Release(4);
  ledger.Release(6);
  EXPECT_EQ(0u, ledger.Held());
  EXPECT_EQ(10u, ledger.PeakHeld());
}

// A claim larger than the whole budget waits for the claims held, runs
// alone, and the claims after it wait for it in turn.
TEST(MemoryLedger, AClaimOverTheWholeBudgetRunsAlone) {
  MemoryLedger ledger(10);
  ledger.Acquire(3);
  std::atomic<int> step{0};
  std::thread large([&] {
    ledger.Acquire(25);
    step = 1;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(0, step.load()) << "the large claim ran beside another";
  std::thread small([&] {
    ledger.Acquire(1);  // would fit beside the 3, but comes after 25
    step = 2;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(0, step.load()) << "a later claim went first";
  ledger.Release(3);
  large.join();
  EXPECT_EQ(1, step.load());
  EXPECT_EQ(25u, ledger.Held());
  ledger.Release(25);
  small.join();
  EXPECT_EQ(2, step.load());
  EXPECT_EQ(1u, ledger.Held());
  ledger.Release(1);
}

// Many threads claiming sizes up to twice the budget, over and over: what
// they hold together never passes the budget but for a claim held alone,
// and every claim is granted in the end.
TEST(MemoryLedger, ThreadsNeverHoldMoreThanTheBudgetTogether) {
  constexpr uint64_t kBudget = 100;
  MemoryLedger ledger(kBudget);
  std::atomic<uint64_t> holding{0};
  std::atomic<int> holders{0};
  std::atomic<int> faults{0};
  std::atomic<int> granted{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 random(t);
      for (int round = 0; round < 300; ++round) {
        const uint64_t bytes = 1 + random() % (2 * kBudget);
        ledger.Acquire(bytes);
        const uint64_t together = holding += bytes;
        const int with = ++holders;
        if (together > kBudget && with > 1) {
          ++faults;
        }
        std::this_thread::yield();
        holding -= bytes;
        --holders;
        ledger.Release(bytes);
        ++granted;
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(0, faults.load());
  EXPECT_EQ(8 * 300, granted.load());
  EXPECT_EQ(0u, ledger.Held());
}

}  // namespace
}  // namespace vorlix
