#include "support/process/threads.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <vector>

namespace vorlix {
namespace {

bool StopSignalsBlocked() {
  sigset_t mask;
  sigemptyset(&mask);
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  for (const int stop : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2,
                         SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF}) {
    if (sigismember(&mask, stop) != 1) {
      return false;
    }
  }
  return true;
}

// Every piece of work runs once; the caller's thread takes the first and
// keeps taking the stop signals, and the threads it started hold them off.
TEST(RunOnThreads, RunsEachPieceOnceAndLeavesStopsToTheCaller) {
  for (const int count : {1, 2, 8}) {
    std::vector<std::atomic<int>> runs(static_cast<size_t>(count));
    std::vector<std::atomic<bool>> blocked(static_cast<size_t>(count));
    RunOnThreads(count, [&](int k) {
      ++runs[static_cast<size_t>(k)];
      blocked[static_cast<size_t>(k)] = StopSignalsBlocked();
    });
    for (int k = 0; k < count; ++k) {
      EXPECT_EQ(1, runs[static_cast<size_t>(k)]) << count << " " << k;
      EXPECT_EQ(k != 0, blocked[static_cast<size_t>(k)]) << count << " " << k;
    }
    EXPECT_FALSE(StopSignalsBlocked()) << "the caller's mask afterwards";
  }
}

// Where no thread can be started (no room for a thread's stack), every
// piece still runs once, all on the caller's thread, and the call returns:
// the work goes on, never an abort. The child process's threads get a
// stack of a quarter of the address space, which no mapping can give.
TEST(RunOnThreads, RunsEveryPieceOnTheCallerWhereNoThreadStarts) {
  constexpr int kSkipped = 77;
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    alarm(20);  // a child that hangs ends by the alarm, as a failure
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    if (pthread_attr_setstacksize(&attributes,
                                  size_t{1} << (sizeof(size_t) * 8 - 2)) != 0 ||
        pthread_setattr_default_np(&attributes) != 0) {
      _exit(kSkipped);
    }
    pthread_t probe;
    if (pthread_create(
            &probe,
            nullptr,
            [](void*) -> void* { return nullptr; },
            nullptr) == 0) {
      pthread_join(probe, nullptr);
      _exit(kSkipped);
    }
    int runs[8] = {};
    const pthread_t caller = pthread_self();
    bool allOnCaller = true;
    RunOnThreads(8, [&](int k) {
      ++runs[k];
      allOnCaller = allOnCaller && pthread_equal(caller, pthread_self()) != 0;
    });
    for (const int count : runs) {
      if (count != 1) {
        _exit(1);
      }
    }
    _exit(allOnCaller ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  if (WEXITSTATUS(status) == kSkipped) {
    GTEST_SKIP() << "a thread with a stack that large started here";
  }
  EXPECT_EQ(0, WEXITSTATUS(status))
      << "1: a piece did not run exactly once; 2: one ran on another thread";
}

}  // namespace
}  // namespace vorlix
