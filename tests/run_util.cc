#include "run_util.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <pwd.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <thread>

namespace vorlix::testing {
namespace {

// The number of clone3, the same on every Linux target that has it.
constexpr uint32_t kClone3 = 435;

// Removes `path` and all it holds, the folders that a test left without
// the owner's rights included.
void RemoveTree(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ignored;
  if (!fs::is_directory(fs::symlink_status(path, ignored))) {
    fs::remove(path, ignored);
    return;
  }
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
  for (fs::directory_iterator entry(path, ignored), end; entry != end;
       entry.increment(ignored)) {
    RemoveTree(entry->path().string());
  }
  fs::remove(path, ignored);
}

// Removes the semaphore and the shared memory that a faketime wrapper of
// process id `pid` names in /dev/shm. A wrapper that a signal ended, or
// one of another user at times, leaves them, and a later wrapper that gets
// the same id then refuses to start ("sem_open: File exists"). Only calls
// that are async-signal-safe, for a child.
void RemoveFaketimeFiles(pid_t pid) {
  char digits[24];
  size_t count = 0;
  for (unsigned long value = static_cast<unsigned long>(pid);
       value != 0 || count == 0;
       value /= 10) {
    digits[count++] = static_cast<char>('0' + value % 10);
  }
  for (const char* prefix :
       {"/dev/shm/sem.faketime_sem_", "/dev/shm/faketime_shm_"}) {
    char path[64];
    size_t length = 0;
    while (prefix[length] != '\0') {
      path[length] = prefix[length];
      ++length;
    }
    for (size_t k = count; k > 0; --k) {
      path[length++] = digits[k - 1];
    }
    path[length] = '\0';
    unlink(path);
  }
}

// Returns `text` with every byte but letters, digits and "._-" as "_".
std::string FolderName(std::string text) {
  for (char& c : text) {
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                      (c >= '0' && c <= '9') || c == '.' || c == '-';
    c = kept ? c : '_';
  }
  return text;
}

// Gives each test a folder of its own in the build tree's folder under
// /tmp (VORLIX_TEST_TMP), TMPDIR of the test and of every program it runs:
// what a test that is killed leaves is there, and goes when the test
// starts again (and when CTest starts the suite). The name is the test's, cut short with a hash of
// the whole, so that the paths of sockets that tests make stay within
// their 108 bytes.
class TestFolders : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo& test) override {
    const std::string whole =
        std::string(test.test_suite_name()) + "." + test.name();
    const size_t hash = std::hash<std::string>{}(whole);
    char hashText[16];
    std::snprintf(hashText, sizeof hashText, "%08zx", hash & 0xFFFFFFFFu);
    folder_ = std::string(VORLIX_TEST_TMP) + "/" +
              FolderName(whole.substr(0, 24)) + "-" + hashText;
    // The build tree's folder in /tmp is used only where it is this
    // user's own folder, not a link or a folder that someone else made.
    (void)mkdir(VORLIX_TEST_TMP, 0700);
    struct stat top;
    if (lstat(VORLIX_TEST_TMP, &top) != 0 || !S_ISDIR(top.st_mode) ||
        top.st_uid != geteuid()) {
      ADD_FAILURE() << VORLIX_TEST_TMP << " is not a folder of this user's";
      return;
    }
    RemoveTree(folder_);
    std::error_code error;
    std::filesystem::create_directory(folder_, error);
    // Others must reach the folders, for runs of another user.
    chmod(VORLIX_TEST_TMP, 0755);
    chmod(folder_.c_str(), 0755);
    if (error) {
      ADD_FAILURE() << folder_ << ": " << error.message();
    }
    for (const char* name : {"TMPDIR", "TEST_TMPDIR", "TMUX_TMPDIR"}) {
      setenv(name, folder_.c_str(), 1);
    }
  }

  void OnTestEnd(const ::testing::TestInfo& test) override {
    // A failed test's files stay until it runs again, to be looked at.
    if (!test.result()->Failed()) {
      RemoveTree(folder_);
    }
  }

 private:
  std::string folder_;
};

[[maybe_unused]] const bool kTestFoldersListen = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new TestFolders);
  return true;
}();

// Returns "rchar" of /proc/PID/io: the bytes that the process `pid`, ended
// but not yet reaped, read; -1 where the count cannot be read.
long long BytesReadBy(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/io");
  std::string key;
  long long value = -1;
  while (in >> key >> value) {
    if (key == "rchar:") {
      return value;
    }
  }
  return -1;
}

}  // namespace

TempDir::TempDir() {
  std::string pattern = ::testing::TempDir() + "vorlix_XXXXXX";
  // mkdtemp writes the final name over the X's in place, so `pattern` holds the real path
  // afterwards.
  char* made = mkdtemp(pattern.data());
  EXPECT_NE(nullptr, made) << pattern;
  path_ = pattern;
  // Writable by its owner alone: a run as root trusts only folders that no
  // other user can write.
  chmod(path_.c_str(), 0755);
}

TempDir::~TempDir() {
  std::error_code ignored;
  // A test may have taken permissions away from the folder; they are given back first so that its
  // entries can be removed. Errors go into `ignored` instead of being thrown from a destructor.
  std::filesystem::permissions(path_, std::filesystem::perms::all, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void TempDir::LetAllWrite() const {
  chmod(path_.c_str(), 0777);
}

std::string TempDir::File(std::string_view name) const {
  return path_ + "/" + std::string(name);
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return "<missing>";
  }
  std::ostringstream bytes;
  // An empty file inserts nothing and sets failbit on `bytes`, but str() still returns "", so
  // empty and missing files stay distinct.
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteFileBytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // ASSERT_TRUE returns from this function alone; the calling test goes on with the failure
  // recorded.
  ASSERT_TRUE(out.good()) << path;
}

std::vector<std::string> SortedNames(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool PathExists(const std::string& path) {
  struct stat info;
  // lstat does not follow links, so a dangling symbolic link counts as existing.
  return lstat(path.c_str(), &info) == 0;
}

void CopyFolder(const std::string& from, const std::string& to) {
  for (const auto& entry : std::filesystem::directory_iterator(from)) {
    // Follows links: a link to a regular file is copied as that file's bytes, while subfolders and
    // FIFOs are skipped.
    if (entry.is_regular_file()) {
      WriteFileBytes(to + "/" + entry.path().filename().string(),
                     ReadFileBytes(entry.path().string()));
    }
  }
}

std::string WithFolder(std::string text, const std::string& folder) {
  char* real = realpath(folder.c_str(), nullptr);
  const std::string here = real != nullptr ? real : folder;
  std::free(real);
  // The search resumes behind the inserted text, so a folder whose own name holds "{here}" is not
  // expanded again without end.
  for (size_t at = text.find("{here}"); at != std::string::npos;
       at = text.find("{here}", at + here.size())) {
    text.replace(at, 6, here);
  }
  return text;
}

std::string ConfigBytes(std::string_view log, std::string_view bulletin,
                        std::string_view header, std::string_view workPrefix) {
  const std::string_view lines[] = {
      "Board", "Operator", log, bulletin, header, "3", workPrefix};
  std::string bytes;
  // An empty value still gets its CR LF, which keeps the lines after it at their numbers.
  for (std::string_view line : lines) {
    bytes.append(line);
    bytes.append("\r\n");
  }
  return bytes + "\x1A";
}

RunningProgram StartProgramFile(const std::string& cwd,
                                const std::vector<std::string>& argv,
                                const StartOptions& options) {
  RunningProgram program;
  // The output goes to a file rather than a pipe: a program that leaves a
  // server behind (tmux does) would keep a pipe open after it exits.
  std::string outputPath = ::testing::TempDir() + "vorlix_output_XXXXXX";
  std::string errorPath = ::testing::TempDir() + "vorlix_error_XXXXXX";
  program.outputFd = mkstemp(outputPath.data());
  program.errorFd = mkstemp(errorPath.data());
  program.outputPath = outputPath;
  program.errorPath = errorPath;
  if (program.outputFd < 0 || program.errorFd < 0) {
    ADD_FAILURE() << "mkstemp failed";
    return program;
  }
  // Everything the child needs is made before fork(), so that the child
  // only has to call async-signal-safe functions even when the test runs
  // programs from several threads at once. The sanitizers' runtime must
  // come first among the loaded libraries, which a preloaded date library
  // breaks; that check is only a warning and is turned off.
  std::vector<std::string> environment = {"ASAN_OPTIONS=verify_asan_link_order=0"};
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::string_view(*entry).substr(0, 13) != "ASAN_OPTIONS=") {
      environment.emplace_back(*entry);
    }
  }
  if (!options.terminalType.empty()) {
    std::erase_if(environment, [](const std::string& entry) {
      return entry.starts_with("TERM=");
    });
    environment.push_back("TERM=" + options.terminalType);
  }
  std::vector<char*> envp;
  for (std::string& entry : environment) {
    envp.push_back(entry.data());
  }
  envp.push_back(nullptr);
  std::vector<char*> args;
  for (const std::string& arg : argv) {
    args.push_back(const_cast<char*>(arg.c_str()));
  }
  args.push_back(nullptr);
  const int outputFd =
      options.standardOutput >= 0 ? options.standardOutput : program.outputFd;
  program.pid = fork();
  if (program.pid == 0) {
    // No process has this id but the child: what bears it is stale.
    RemoveFaketimeFiles(getpid());
    const int devNull = open("/dev/null", O_RDONLY);
    dup2(options.standardInput >= 0 ? options.standardInput : devNull, 0);
    dup2(outputFd, 1);
    dup2(program.errorFd, 2);
    if (chdir(cwd.c_str()) != 0) {
      _exit(125);
    }
    if (options.asUser >= 0 &&
        (setgroups(0, nullptr) != 0 ||
         setgid(static_cast<gid_t>(options.asUser)) != 0 ||
         setuid(static_cast<uid_t>(options.asUser)) != 0)) {
      _exit(124);
    }
    if (options.addressSpaceLimit >= 0) {
      const rlimit limit = {static_cast<rlim_t>(options.addressSpaceLimit),
                            static_cast<rlim_t>(options.addressSpaceLimit)};
      if (setrlimit(RLIMIT_AS, &limit) != 0) {
        _exit(123);
      }
    }
    if (options.fileLimit >= 0) {
      const rlimit limit = {static_cast<rlim_t>(options.fileLimit),
                            static_cast<rlim_t>(options.fileLimit)};
      if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
        _exit(122);
      }
    }
    if (options.fileSoftLimit >= 0) {
      rlimit limit{};
      if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        _exit(122);
      }
      limit.rlim_cur = static_cast<rlim_t>(options.fileSoftLimit);
      if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
        _exit(122);
      }
    }
    if (options.fileSizeLimit >= 0) {
      const rlimit limit = {static_cast<rlim_t>(options.fileSizeLimit),
                            static_cast<rlim_t>(options.fileSizeLimit)};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
        _exit(123);
      }
    }
    if (options.noUnnamedFiles && !RefuseUnnamedFiles()) {
      _exit(122);
    }
    if (options.noNewThreads && !RefuseNewThreads()) {
      _exit(122);
    }
    execvpe(args[0], args.data(), envp.data());
    _exit(127);
  }
  return program;
}

ProgramResult WaitForProgram(RunningProgram& program, int timeoutSeconds) {
  ProgramResult result;
  if (program.pid <= 0) {
    return result;
  }
  int status = 0;
  rusage usage{};
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  // Waits for the child to end without reaping it.
  while (true) {
    siginfo_t info{};
    const int options = WEXITED | WNOWAIT | (timeoutSeconds > 0 ? WNOHANG : 0);
    if (waitid(P_PID, static_cast<id_t>(program.pid), &info, options) != 0) {
      if (errno == EINTR) {
        continue;
      }
      ADD_FAILURE() << "waitid: " << std::strerror(errno);
      break;
    }
    if (info.si_pid == program.pid) {
      break;
    }
    if (std::chrono::steady_clock::now() > deadline && !result.timedOut) {
      result.timedOut = true;
      kill(program.pid, SIGKILL);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  result.bytesRead = BytesReadBy(program.pid);
  // Until it is reaped no other process can get its id.
  RemoveFaketimeFiles(program.pid);
  while (wait4(program.pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    result.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  program.pid = -1;
  result.peakKilobytes = usage.ru_maxrss;
  close(program.outputFd);
  close(program.errorFd);
  result.standardOutput = ReadFileBytes(program.outputPath);
  result.standardError = ReadFileBytes(program.errorPath);
  result.output = result.standardOutput + result.standardError;
  unlink(program.outputPath.c_str());
  unlink(program.errorPath.c_str());
  return result;
}

ProgramResult RunProgramFile(const std::string& cwd,
                             const std::vector<std::string>& argv,
                             int asUser) {
  StartOptions options;
  options.asUser = asUser;
  RunningProgram program = StartProgramFile(cwd, argv, options);
  return WaitForProgram(program);
}

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
    text.pop_back();
  }
  return text;
}

std::string FindPython() {
  const char* path = std::getenv("PATH");
  const std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  for (size_t start = 0; start <= dirs.size();) {
    const size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::string candidate = dirs.substr(start, end - start) + "/python3";
    if (end > start && access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    start = end + 1;
  }
  return "";
}

std::vector<std::string> BuiltProgram(const std::string& binary) {
  std::vector<std::string> command;
  std::string_view emulator = VORLIX_EMULATOR;
  while (!emulator.empty()) {
    // For "qemu,-U", `end` is 4, "qemu" is added and 5 characters go; then no comma is found,
    // `end` becomes 2 and "-U" is the last word.
    const size_t end = std::min(emulator.find(','), emulator.size());
    command.emplace_back(emulator.substr(0, end));
    emulator.remove_prefix(std::min(end + 1, emulator.size()));
  }
  command.push_back(binary);
  return command;
}

std::vector<std::string> ProgramWith(const std::vector<std::string>& args) {
  std::vector<std::string> command = BuiltProgram(VORLIX_BINARY);
  command.insert(command.end(), args.begin(), args.end());
  return command;
}

std::vector<std::string> VorlixCommand(const std::vector<std::string>& args,
                                       const std::string& date) {
  std::vector<std::string> argv;
  if (!date.empty()) {
    // faketime comes before the emulator and so wraps it too.
    argv = {"faketime", date + " 12:00:00"};
  }
  const std::vector<std::string> program = BuiltProgram(VORLIX_BINARY);
  argv.insert(argv.end(), program.begin(), program.end());
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

ProgramResult RunVorlix(const std::string& cwd,
                        const std::vector<std::string>& args,
                        const std::string& date, int asUser) {
  return RunProgramFile(cwd, VorlixCommand(args, date), asUser);
}

::testing::AssertionResult BytesEqual(std::string_view expected,
                                      std::string_view actual) {
  if (expected == actual) {
    return ::testing::AssertionSuccess();
  }
  // When one side is a prefix of the other, the offset is the shorter size: "ab" against "abc"
  // gives 2.
  size_t offset = 0;
  while (offset < expected.size() && offset < actual.size() &&
         expected[offset] == actual[offset]) {
    ++offset;
  }
  size_t line = 1;
  // The bytes before `offset` are equal on both sides, so counting in `expected` serves both.
  for (size_t i = 0; i < offset; ++i) {
    line += expected[i] == '\n' ? 1 : 0;
  }
  auto around = [offset](std::string_view bytes) {
    std::ostringstream out;
    // Shows up to 8 bytes before the offset and 8 from it on: offset 20 shows bytes 12 to 27, cut
    // at each side's own end.
    const size_t from = offset >= 8 ? offset - 8 : 0;
    for (size_t i = from; i < bytes.size() && i < offset + 8; ++i) {
      // The mask undoes sign extension, which would print byte FE as fffffffe where char is
      // signed.
      out << std::hex << (static_cast<unsigned>(bytes[i]) & 0xFF) << ' ';
    }
    return out.str();
  };
  return ::testing::AssertionFailure()
         << "first difference at byte " << offset << " (line " << line
         << "); sizes " << expected.size() << " and " << actual.size()
         << "\n  expected: " << around(expected)
         << "\n  actual:   " << around(actual);
}

bool RefuseUnnamedFiles() {
  // The flag bit that O_TMPFILE adds to O_DIRECTORY, looked for in the low
  // 32 bits of openat()'s third argument.
  constexpr uint32_t kUnnamedBit = O_TMPFILE & ~O_DIRECTORY;
  // A filter loads 32-bit words, while each argument takes 64 bits. The third starts two arguments
  // in, at 16 + 16 = 32; on a big-endian machine its low half is 4 bytes further, at 36.
  constexpr uint32_t kFlagsLow =
      offsetof(seccomp_data, args) + 2 * sizeof(uint64_t) +
      (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? 4 : 0);
  // The last two numbers of a jump are the instructions to skip when true and when false. A call
  // other than openat skips 3 to the final ALLOW; openat without the bit skips 1 to it; with the
  // bit it falls into the ERRNO return. Adding an instruction means recounting them.
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kFlagsLow),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, kUnnamedBit, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EOPNOTSUPP),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program = {static_cast<unsigned short>(std::size(filter)),
                        filter};
  // The kernel takes a filter from an unprivileged process only once no_new_privs is set, so this
  // order matters after a change of user.
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

bool RefuseNewThreads() {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone, 1, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kClone3, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program = {static_cast<unsigned short>(std::size(filter)), filter};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

int NobodyUid() {
  const passwd* entry = getpwnam("nobody");
  // -1 is also the `asUser` value for no change of user, so callers must check it before passing
  // it on.
  return entry == nullptr ? -1 : static_cast<int>(entry->pw_uid);
}

std::string FindBoardAccount(BoardAccount& account) {
  if (geteuid() != 0) {
    return "a run as root needs the tests to run as root";
  }
  const group* nogroup = getgrnam("nogroup");
  if (NobodyUid() < 0 || nogroup == nullptr) {
    return "needs a user 'nobody' and a group 'nogroup'";
  }
  account.uid = static_cast<uid_t>(NobodyUid());
  account.gid = nogroup->gr_gid;
  return "";
}

ChildGuard::~ChildGuard() {
  if (pid > 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
}

bool ChildGuard::Ended(int& exitStatus) {
  int status = 0;
  if (pid <= 0 || waitpid(pid, &status, WNOHANG) != pid) {
    return false;
  }
  pid = -1;
  exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return true;
}

std::string TodayInLog() {
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  char today[16];
  strftime(today, sizeof today, "%m-%d-%y", &local);
  return today;
}

std::string PlainBulletin(std::string_view log, std::string_view header,
                          const std::string& date) {
  TempDir plain;
  WriteFileBytes(plain.File("download.log"), log);
  WriteFileBytes(plain.File("header.txt"), header);
  WriteFileBytes(plain.File("run.cfg"),
                 ConfigBytes("download.log", "HOTFILES.BBS", "header.txt"));
  const ProgramResult run = RunVorlix(plain.path(), {"run.cfg"}, date);
  EXPECT_EQ(0, run.exitCode) << run.output;
  return ReadFileBytes(plain.File("HOTFILES.BBS"));
}

std::string PeakMemoryUnmeasurable(std::string_view emulatorToo) {
  if (kAddressSanitizer) {
    return "the sanitizers' shadow memory counts in the peak";
  }
  if (!std::string_view(VORLIX_EMULATOR).empty()) {
    std::string why = "under an emulator the peak is the emulator's";
    if (!emulatorToo.empty()) {
      why += ", and ";
      why += emulatorToo;
    }
    return why + "; the native suites measure it";
  }
  return "";
}

FileState StateOf(const std::string& path) {
  FileState state;
  state.bytes = ReadFileBytes(path);
  struct stat info;
  // stat follows links as the read does, so both describe a link's target. A file that exists but
  // cannot be opened has "<missing>" with its real time.
  if (stat(path.c_str(), &info) == 0) {
    state.modified = info.st_mtim;
  }
  return state;
}

bool SameState(const FileState& a, const FileState& b) {
  // The time shows a rewrite that left the same bytes.
  return a.bytes == b.bytes && a.modified.tv_sec == b.modified.tv_sec &&
         a.modified.tv_nsec == b.modified.tv_nsec;
}

std::string DistinctNamesLog(int names, std::string_view date) {
  std::string line = "U,10:00," + std::string(date) + ",(D),NNNNNNNN.ZIP\r\n";
  const size_t at = line.size() - 14;
  std::string log;
  log.reserve(static_cast<size_t>(names) * line.size());
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (int i = 0; i < names; ++i) {
    // An odd factor scatters the names through the log.
    const uint32_t name = static_cast<uint32_t>(i) * 2654435761u;
    for (int d = 0; d < 8; ++d) {
      line[at + static_cast<size_t>(d)] = kHex[name >> (28 - 4 * d) & 15];
    }
    log += line;
  }
  return log;
}

}  // namespace vorlix::testing
