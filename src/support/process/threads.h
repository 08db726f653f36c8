// A run's threads: how many, the smallest file worth splitting, running them.
#ifndef VORLIX_SUPPORT_PROCESS_THREADS_H_
#define VORLIX_SUPPORT_PROCESS_THREADS_H_

#include <cstdint>
#include <functional>

namespace vorlix {

inline constexpr int kMostThreads = 8;

// Returns VORLIX_THREADS if a count, else usable cores; at most kMostThreads.
int UsableThreads();

// Smallest file split: VORLIX_THREAD_MIN_BYTES if a count, else `standard`.
int64_t ThreadMinBytes(int64_t standard);

// Runs `work(k)` for k < `count`, 0 on the caller's thread (as any that cannot
// start), the rest on threads holding off kStopSignals; returns when all have.
void RunOnThreads(int count, const std::function<void(int)>& work);

}  // namespace vorlix

#endif  // VORLIX_SUPPORT_PROCESS_THREADS_H_
