// A ledger of the memory that work running at once shares: a counting
// semaphore of bytes. A claim waits until it fits beside the claims held,
// in the order the claims came, so that the work running together never
// holds more than the budget; a claim larger than the whole budget runs
// alone, once everything before it is done, so that no claim waits for
// ever.
#ifndef VORLIX_SUPPORT_MEMORY_MEMORY_LEDGER_H_
#define VORLIX_SUPPORT_MEMORY_MEMORY_LEDGER_H_

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace vorlix {

class MemoryLedger {
 public:
  explicit MemoryLedger(uint64_t budgetBytes) : budget_(budgetBytes) {}
  MemoryLedger(const MemoryLedger&) = delete;
  MemoryLedger& operator=(const MemoryLedger&) = delete;

  // Waits until every claim made before it has been granted and `bytes`
  // fit in the budget beside the bytes held, or nothing is held at all;
  // then holds them. REQUIRES: the caller holds nothing while it waits,
  // so that every wait ends when the claims held are given back.
  void Acquire(uint64_t bytes);

  // Gives back `bytes` of the bytes held.
  void Release(uint64_t bytes);

  // Returns the bytes held now.
  uint64_t Held();

  // Returns the most bytes held at one time so far.
  uint64_t PeakHeld();

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  const uint64_t budget_;
  uint64_t held_ = 0;
  uint64_t peak_ = 0;
  uint64_t nextTicket_ = 0;  // handed to the next claim
  uint64_t serving_ = 0;     // the ticket of the claim that may go next
};

}  // namespace vorlix

#endif  // VORLIX_SUPPORT_MEMORY_MEMORY_LEDGER_H_
