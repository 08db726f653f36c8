/*
 * Grants byte claims strictly by ticket under one mutex, with grants and releases both waking the
 * waiters to recheck.
 */
#include "support/memory/memory_ledger.h"

#include <algorithm>

namespace vorlix {

void MemoryLedger::Acquire(uint64_t bytes) {
  std::unique_lock<std::mutex> hold(lock_);
  const uint64_t ticket = nextTicket_++;
  changed_.wait(hold, [&] {
    // Testing `bytes <= budget_` first keeps the subtraction from wrapping, and no sum can
    // overflow: budget 10, held 6, claim 6 gives 6 <= 4, so it waits.
    return ticket == serving_ &&
           (held_ == 0 || (bytes <= budget_ && held_ <= budget_ - bytes));
  });
  held_ += bytes;
  peak_ = std::max(peak_, held_);
  ++serving_;
  hold.unlock();
  changed_.notify_all();  // the next claim may fit too
}

void MemoryLedger::Release(uint64_t bytes) {
  {
    const std::lock_guard<std::mutex> hold(lock_);
    held_ -= std::min(bytes, held_);
  }
  // Wakes all, since a single wakeup could reach a waiter whose ticket is not being served.
  changed_.notify_all();
}

uint64_t MemoryLedger::Held() {
  const std::lock_guard<std::mutex> hold(lock_);
  return held_;
}

uint64_t MemoryLedger::PeakHeld() {
  const std::lock_guard<std::mutex> hold(lock_);
  return peak_;
}

}  // namespace vorlix
