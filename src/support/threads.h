// The threads of a run: how many the process may use for one piece of work
// that splits, the smallest file worth splitting, and running the pieces.
#ifndef VORLIX_SUPPORT_THREADS_H_
#define VORLIX_SUPPORT_THREADS_H_

#include <cstdint>
#include <functional>

namespace vorlix {

// The most threads that share one piece of work.
inline constexpr int kMostThreads = 8;

// Returns the threads that a piece of work may use: VORLIX_THREADS=N when
// it is set to a count (at most kMostThreads; VORLIX_THREADS=1 forces one),
// otherwise the cores that the process may run on, at most kMostThreads.
int UsableThreads();

// Returns the smallest file, in bytes, that is read on more than one
// thread: VORLIX_THREAD_MIN_BYTES when it is set to a count, for tests that
// split small files, otherwise `standard`.
int64_t ThreadMinBytes(int64_t standard);

// Calls `work(k)` for each k from 0 to `count` - 1, each on a thread of
// its own but the first, which runs on the caller's, and returns when all
// have returned. A piece whose thread cannot be started runs on the
// caller's thread after the first. The threads it starts hold off the stop
// signals (kStopSignals), so that those reach the caller's thread alone.
void RunOnThreads(int count, const std::function<void(int)>& work);

}  // namespace vorlix

#endif  // VORLIX_SUPPORT_THREADS_H_
