// A whole run over an arbitrary configuration tail, log and header, in a
// private folder: the run ends with one of its exit codes, leaves no work
// file and no temporary bulletin, and never changes its inputs.
#include <dirent.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "coverage_counters.h"
#include "driver/grid_screen.h"
#include "driver/run.h"
#include "fuzz_util.h"

// A sanitizer report in the child that runs the program ends it with this
// code, which no run gives, so that the parent can tell it from an outcome.
// A run ends through exit() without unwinding, so what its locals own is
// still allocated then: leak checks at exit would report every run.
extern "C" const char* __asan_default_options() {
  return "exitcode=99:detect_leaks=0";
}
extern "C" const char* __ubsan_default_options() {
  return "halt_on_error=1:exitcode=99:print_stacktrace=1";
}

namespace {

using vorlix::fuzz::Check;

constexpr int kSanitizerExit = 99;

vorlix::CalendarDate RunDay() { return {1994, 12, 21}; }

// A run that takes longer than this is taken for a hang.
constexpr unsigned kChildSeconds = 20;

// Memory shared with the child, where it leaves its coverage counters on
// its way out, so that the fuzzer also sees what the run itself reached.
uint8_t* ChildCounters() {
  static uint8_t* const counters = [] {
    void* shared = mmap(nullptr,
                        vorlix::fuzz::CoverageCounterCount(),
                        PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS,
                        -1,
                        0);
    Check(shared != MAP_FAILED, "the shared counters are mapped");
    return static_cast<uint8_t*>(shared);
  }();
  return counters;
}

// Takes every counter that the child got further with. The child's copy
// started from the parent's at the fork, so no count is lost.
void TakeChildCounters() {
  const uint8_t* child = ChildCounters();
  uint8_t* own = vorlix::fuzz::CoverageCounters();
  for (size_t i = 0; i < vorlix::fuzz::CoverageCounterCount(); ++i) {
    own[i] = child[i] > own[i] ? child[i] : own[i];
  }
}

// Ends the child with the status that the run gave exit(), handing its
// coverage to the parent. Registered last, it runs before the fuzzer's own
// exit handler, which would take any exit for a failure of the target.
void EndChild(int status, void*) {
  std::memcpy(ChildCounters(),
              vorlix::fuzz::CoverageCounters(),
              vorlix::fuzz::CoverageCounterCount());
  _exit(status);
}

std::string ReadAll(const std::string& path) {
  std::string bytes;
  if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
    char chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
      bytes.append(chunk, got);
    }
    std::fclose(file);
  }
  return bytes;
}

// Removes every file of `folder`; returns whether any was a leftover of a
// run: a work file or a temporary bulletin.
bool EmptyFolder(const std::string& folder) {
  bool leftover = false;
  DIR* dir = opendir(folder.c_str());
  Check(dir != nullptr, "opendir");
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") {
      continue;
    }
    leftover = leftover || name.ends_with("TMPHOT$$.$$$") || name.ends_with(".tmp") ||
               name.find(".vorlix-work.") != std::string::npos;
    unlink((folder + "/" + name).c_str());
  }
  closedir(dir);
  return leftover;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Two length bytes each for the configuration tail and the header; the
  // rest is the log.
  if (size < 4) {
    return 0;
  }
  const size_t tailSize = std::min<size_t>(data[0] | (data[1] << 8), size - 4);
  const size_t headerSize =
      std::min<size_t>(data[2] | (data[3] << 8), size - 4 - tailSize);
  const std::string_view rest(reinterpret_cast<const char*>(data) + 4, size - 4);
  const std::string_view tail = rest.substr(0, tailSize);
  const std::string_view header = rest.substr(tailSize, headerSize);
  const std::string_view log = rest.substr(tailSize + headerSize);
  // Lines 6 and on come from the input: the months, the work-file prefix
  // and the exclusions. A prefix with a "/" could reach outside the folder.
  if (tail.find('/') != std::string_view::npos) {
    return 0;
  }
  const std::string& folder = vorlix::fuzz::PrivateFolder();
  EmptyFolder(folder);
  const std::string config =
      "fuzz\r\nrun\r\ndownload.log\r\nHOTFILES.BBS\r\nheader.txt\r\n" + std::string(tail);
  vorlix::fuzz::WriteFile(folder + "/run.cfg", config);
  vorlix::fuzz::WriteFile(folder + "/download.log", log);
  vorlix::fuzz::WriteFile(folder + "/header.txt", header);

  std::memset(ChildCounters(), 0, vorlix::fuzz::CoverageCounterCount());
  std::fflush(nullptr);
  const pid_t pid = fork();
  Check(pid >= 0, "fork");
  if (pid == 0) {
    if (chdir(folder.c_str()) != 0) {
      _exit(100);
    }
    signal(SIGALRM, SIG_DFL);  // the fuzzer's own handler would ignore it
    alarm(kChildSeconds);
    on_exit(EndChild, nullptr);
    vorlix::GridScreen screen;
    vorlix::RunProgram(
        {vorlix::TailRequest::Configuration, "run.cfg"}, screen, RunDay);
  }
  int status = 0;
  pid_t waited;
  do {  // the fuzzer's own timer signals may interrupt the wait
    waited = waitpid(pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  Check(waited == pid, "waitpid");
  TakeChildCounters();
  Check(WIFEXITED(status), "the run ended by itself, not by a signal or a hang");
  const int code = WEXITSTATUS(status);
  Check(code != kSanitizerExit, "no sanitizer report in the run");
  if (code < 0 || code > 5) {
    std::fprintf(stderr, "exit code %d\n", code);
    vorlix::fuzz::Fail("an exit code of the program");
  }
  Check(ReadAll(folder + "/run.cfg") == config, "configuration unchanged");
  Check(ReadAll(folder + "/download.log") == log, "log unchanged");
  Check(ReadAll(folder + "/header.txt") == header, "header unchanged");
  Check(!EmptyFolder(folder), "no work file and no temporary bulletin left");
  return 0;
}
