#include "driver/signals.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace vorlix {
namespace {

// Allocations that fail on eight threads at the same moment end the
// process once: exit code 4 and one whole message, never two run together
// ("vorlix: vorlix: ERROR - ..."). Each try is a child process of its own,
// with its standard error in a pipe.
TEST(OutOfMemory, OnSeveralThreadsAtOnceGivesOneMessage) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' allocator reports a huge request itself";
#endif
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "the sanitizers' allocator reports a huge request itself";
#endif
#endif
  const std::string kExpected =
      "vorlix: ERROR - TEMP file could not be written. (work/TMPHOT$$.$$$: "
      "Cannot allocate memory)\n";
  constexpr int kTries = 20;
  constexpr int kThreads = 8;
  for (int attempt = 0; attempt < kTries; ++attempt) {
    SCOPED_TRACE(attempt);
    int pipeFds[2];
    ASSERT_EQ(0, pipe(pipeFds));
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(pipeFds[0]);
      dup2(pipeFds[1], STDERR_FILENO);
      InstallRunSignals(-1);
      NameRunFiles("work/TMPHOT$$.$$$", "HOTFILES.BBS");
      std::atomic<int> ready{0};
      std::vector<std::thread> threads;
      for (int k = 0; k < kThreads; ++k) {
        threads.emplace_back([&ready] {
          ++ready;
          while (ready.load() < kThreads) {
          }
          // More than any object may be, on 32 bits as on 64: malloc
          // fails at once.
          const volatile size_t huge = static_cast<size_t>(-1) / 2 + 1;
          void* volatile taken = ::operator new(huge);
          (void)taken;
        });
      }
      for (std::thread& thread : threads) {
        thread.join();
      }
      _exit(0);
    }
    close(pipeFds[1]);
    // A child that has not closed its end within 20 seconds hangs: it is
    // killed, and the test fails on its status.
    std::string written;
    pollfd wait = {pipeFds[0], POLLIN, 0};
    for (;;) {
      if (poll(&wait, 1, 20000) <= 0) {
        kill(pid, SIGKILL);
        break;
      }
      char block[512];
      const ssize_t got = read(pipeFds[0], block, sizeof block);
      if (got <= 0) {
        break;
      }
      written.append(block, static_cast<size_t>(got));
    }
    close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(4, WEXITSTATUS(status));
    EXPECT_EQ(kExpected, written);
  }
}

}  // namespace
}  // namespace vorlix
