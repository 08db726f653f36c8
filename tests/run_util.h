// Helpers for whole-run tests: private temporary folders, files as bytes,
// the real program run in a child process, and byte-exact comparison.
#ifndef VORLIX_TESTS_RUN_UTIL_H_
#define VORLIX_TESTS_RUN_UTIL_H_

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace vorlix::testing {

// A folder made with mkdtemp that is removed with all it holds.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // Lets every user write in the folder, for a run of another user; a
  // run as root then trusts nothing in it.
  void LetAllWrite() const;
  // Returns path() + "/" + name.
  std::string File(std::string_view name) const;

 private:
  std::string path_;
};

// The names in the folder `dir`, sorted.
std::vector<std::string> SortedNames(const std::string& dir);

// Returns the bytes of the file `path`, or "<missing>" when it cannot be
// read.
std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, std::string_view bytes);
bool PathExists(const std::string& path);

// The bytes of a configuration file with lines 3, 4, 5 and 7 as given, the
// others fixed (months: 3), each line ended by CR LF and the whole by an
// end-of-file mark.
std::string ConfigBytes(std::string_view log, std::string_view bulletin,
                        std::string_view header,
                        std::string_view workPrefix = "");

// Returns `text` with every "{here}" replaced by the folder `folder` as the
// program's getcwd() names it (its links resolved): for the diagnostic lines
// that name the folder a relative path was looked for in.
std::string WithFolder(std::string text, const std::string& folder);

// Copies every file of the folder `from` into the folder `to`.
void CopyFolder(const std::string& from, const std::string& to);

// The outcome of running a program.
struct ProgramResult {
  int exitCode = -1;     // -1 when it did not exit normally
  std::string output;    // standard output, then standard error
  std::string standardOutput;
  std::string standardError;
  int signal = 0;  // the signal that ended it, 0 when none did
  long peakKilobytes = 0;  // the child's peak resident memory
  // The bytes the child (the process started, not its own children) took
  // through read calls of every kind: "rchar" of /proc/PID/io at its end;
  // -1 where the kernel keeps no such count.
  long long bytesRead = -1;
  bool timedOut = false;   // killed after its time ran out
};

// A program started by StartProgramFile and not yet waited for.
struct RunningProgram {
  pid_t pid = -1;
  int outputFd = -1;
  int errorFd = -1;
  std::string outputPath;
  std::string errorPath;
};

// How a program is started, beyond its arguments.
struct StartOptions {
  int asUser = -1;        // run as this unprivileged user and group when >= 0
  int standardOutput = -1;  // the child's standard output, when >= 0
  int standardInput = -1;   // the child's standard input, when >= 0
  long addressSpaceLimit = -1;  // RLIMIT_AS of the child in bytes, when >= 0
  long fileLimit = -1;  // RLIMIT_NOFILE of the child, when >= 0
  // The soft RLIMIT_NOFILE alone, the hard one left as it is, when >= 0.
  long fileSoftLimit = -1;
  long fileSizeLimit = -1;  // RLIMIT_FSIZE of the child in bytes, when >= 0
  // The child's file systems refuse files without a name, as some do
  // (RefuseUnnamedFiles); a child that cannot be set so exits with 122.
  bool noUnnamedFiles = false;
  // The child is killed with SIGSYS when it starts a thread or a process
  // (RefuseNewThreads); a child that cannot be set so exits with 122.
  bool noNewThreads = false;
  std::string terminalType;  // TERM of the child, when not empty
};

// Starts `argv` in the folder `cwd` as RunProgramFile does, without
// waiting for it.
RunningProgram StartProgramFile(const std::string& cwd,
                                const std::vector<std::string>& argv,
                                const StartOptions& options = {});

// Returns the arguments that run the vorlix program with `args` and its
// date fixed to `date` (none when empty), as RunVorlix does.
std::vector<std::string> VorlixCommand(const std::vector<std::string>& args,
                                       const std::string& date);

// Waits for `program` to end, killing it with SIGKILL after
// `timeoutSeconds` when that is above 0, and returns what it did.
ProgramResult WaitForProgram(RunningProgram& program, int timeoutSeconds = 0);

// Runs the vorlix program with `args` in the folder `cwd`, with its date
// fixed to `date` (YYYY-MM-DD, through faketime) unless `date` is empty,
// with no terminal and no standard input. `asUser` runs it as that
// unprivileged user and group id when >= 0.
ProgramResult RunVorlix(const std::string& cwd,
                        const std::vector<std::string>& args,
                        const std::string& date, int asUser = -1);

// Returns `text` without the CR and LF bytes at its end.
std::string Trimmed(std::string text);

// Returns the path of python3 on PATH, or "" when there is none.
std::string FindPython();

// Returns the command that runs the built program `binary`: the binary
// itself, or behind the emulator of a cross build (VORLIX_EMULATOR: its
// words joined by commas, such as "qemu-aarch64,-U,LD_PRELOAD,...").
std::vector<std::string> BuiltProgram(const std::string& binary);

// Returns the command that runs the built vorlix with `args`, behind the
// emulator of a cross build, without faketime.
std::vector<std::string> ProgramWith(const std::vector<std::string>& args);

// Runs any program, as RunVorlix does.
ProgramResult RunProgramFile(const std::string& cwd,
                             const std::vector<std::string>& argv,
                             int asUser = -1);

// Compares bytes and names the first differing offset and line.
::testing::AssertionResult BytesEqual(std::string_view expected,
                                      std::string_view actual);

// The uid of user "nobody", or -1 when it has none.
int NobodyUid();

// The board's account for runs as root: user nobody, group nogroup.
struct BoardAccount {
  uid_t uid = 0;
  gid_t gid = 0;
};

// Fills `account` for a test that runs the program as root on a board of
// nobody's. Returns why such a test cannot run here, or "" when it can.
std::string FindBoardAccount(BoardAccount& account);

// A child process that is killed and reaped at the end of the scope,
// however the test ends: the helper that attacks a run.
struct ChildGuard {
  pid_t pid = -1;
  ~ChildGuard();
  // Returns whether the child has ended, reaping it; `exitStatus` is then
  // its exit status.
  bool Ended(int& exitStatus);
};

// Makes every open with O_TMPFILE in this process and the programs it
// runs fail with EOPNOTSUPP, as on a file system that has no files without
// a name, through a seccomp filter. Returns whether it is in place; it
// cannot be undone. Uses only async-signal-safe calls, for a child.
bool RefuseUnnamedFiles();

// Makes this process and the programs it runs be killed with SIGSYS as
// soon as they start a thread or a process (clone, clone3), through a
// seccomp filter. Returns whether it is in place; it cannot be undone.
// Uses only async-signal-safe calls, for a child.
bool RefuseNewThreads();

// The bytes and the modification time of a file, to show that a run left it
// alone.
struct FileState {
  std::string bytes;    // "<missing>" when the file cannot be read
  timespec modified{};  // zero when the file cannot be found
};

// Returns the state of the file `path` now.
FileState StateOf(const std::string& path);

// Returns whether two states hold the same bytes and the same time.
bool SameState(const FileState& a, const FileState& b);

// Returns today's date, in local time, as a log writes it: "12-25-26".
std::string TodayInLog();

// Returns the bulletin of a plain run on the log `log` and the header
// `header` on `date` (YYYY-MM-DD), in a folder of its own.
std::string PlainBulletin(std::string_view log, std::string_view header,
                          const std::string& date);

// Whether this build has the address sanitizer (g++ and clang++ tell it
// differently). Its runtime holds shadow memory, descriptors and a thread
// of its own in every program of the build.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif

// Why a test that starts a run under a limit on open files skips in a
// sanitized build.
inline constexpr std::string_view kSanitizerDescriptors =
    "the sanitizers' runtime opens descriptors of its own (a pipe to test "
    "memory) and reports a fault without them";

// The most resident memory a run may use, in kilobytes as ru_maxrss.
inline constexpr long kMemoryBoundKilobytes = 64 * 1024;

// Returns why a child's peak resident memory cannot be held to
// kMemoryBoundKilobytes in this build, or "" when it can: the sanitizers'
// shadow memory counts in the peak, and under an emulator the peak is the
// emulator's (`emulatorToo`, when not empty, is a further reason of the
// caller's for that case, such as "16 million names take minutes").
std::string PeakMemoryUnmeasurable(std::string_view emulatorToo = "");

// Returns a log of `names` distinct 12-byte names ("0001E240.ZIP"), one
// download of each dated `date` (MM-DD-YY): two million of them pass the
// tally's memory, so that a run needs spill files beside its work file.
std::string DistinctNamesLog(int names, std::string_view date);

}  // namespace vorlix::testing

#endif  // VORLIX_TESTS_RUN_UTIL_H_
