// The vorlix-view program: shows a bulletin on a terminal as a caller of the
// board sees it, colour codes turned into colours and code page 437 into
// UTF-8, or as plain text, or writes it as a web page.
#include <fcntl.h>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "support/trust/input_file.h"
#include "support/trust/path_name.h"
#include "support/process/standard_streams.h"
#include "support/version.h"
#include "view/html.h"
#include "view/stream.h"
#include "view/view.h"
#include "support/posix/posix.h"

namespace {

enum ExitCode : int {
  ExitSuccess = 0,
  ExitFailure = 1,
};

// What the program writes.
enum Mode : uint8_t {
  ModePlain = 0,
  ModeColour,
  ModeHtml,
};

constexpr std::string_view kUsage =
    "usage: vorlix-view [--colour|--plain] BULLETIN\n"
    "       vorlix-view --html [--title TEXT] BULLETIN\n"
    "\n"
    "Shows the bulletin BULLETIN as a caller of the board sees it: its @X\n"
    "colour codes as colours, its code page 437 characters as UTF-8.\n"
    "\n"
    "  --colour      colours even when standard output is not a terminal\n"
    "  --plain       no colours, the codes just taken out\n"
    "  --html        a web page (HTML, UTF-8) in colour, for a browser\n"
    "  --title TEXT  the web page's title; the default is the file name\n"
    "  -h, --help    show this text\n"
    "  --version     show the program's name and version\n"
    "\n"
    "A BULLETIN of - is standard input; any other must be a regular file.\n"
    "Without an option, colours are used when standard output is a terminal.\n"
    "Of --colour, --plain and --html, the last one given counts.\n"
    "\n"
    "Environment:\n"
    "  TMPDIR  the folder for the copy of a standard input that cannot\n"
    "          seek (/tmp when unset)\n";

// The line of --version: the viewer goes with the VORLIX of that version.
std::string VersionLine() {
  return "vorlix-view (" + std::string(vorlix::kVersionTitle) + ")\n";
}

// Writes all of `bytes` to standard output. Returns 0, or the error number of the
// write that failed.
int WriteOut(std::string_view bytes) {
  return vorlix::posix::WriteAll(STDOUT_FILENO, bytes).error;
}

// Writes `message` as one line on standard error; returns ExitFailure.
int Fail(std::string_view message) {
  std::string line = "vorlix-view: ";
  line += message;
  line.push_back('\n');
  (void)vorlix::posix::WriteAll(STDERR_FILENO, line);
  return ExitFailure;
}

// A closed pipe (the reader quit, as `head` does) ends the run quietly.
int Emit(std::string_view bytes) {
  const int err = WriteOut(bytes);
  if (err == 0) {
    return ExitSuccess;
  }
  if (err == EPIPE) {
    return ExitFailure;
  }
  return Fail(std::string("cannot write to standard output: ") +
              std::strerror(err));
}

// The words for why the bulletin could not be read, from the error number
// of the call that failed.
std::string_view FileErrorText(int error) {
  switch (error) {
    case ENOENT:
      return "no such file";
    case ENOTDIR:
      return "no such directory";
    case EACCES:
    case EPERM:
    case EISDIR:
      return "access denied, or not a file";
    case EMFILE:
    case ENFILE:
      return "too many open files";
    case EIO:
      return "input/output error";
    default:
      return "read error";
  }
}

// Opens the bulletin `name` for reading and refuses a file that is not a
// regular one: reading a FIFO or a device might never end. The folder of
// a name with a "/" is opened first and the file in it, so that a missing
// folder tells itself from a missing file by the open that failed.
// Returns the descriptor, or none with `reason` set.
vorlix::Descriptor OpenBulletin(std::string_view name, std::string& reason) {
  if (name.empty() || name.size() >= PATH_MAX ||
      name.find('\0') != std::string_view::npos) {
    reason = "not a valid file name";
    return vorlix::Descriptor();
  }
  // "logs/" is the name "logs", and "/" stays itself.
  std::string_view path = name;
  while (path.size() > 1 && path.back() == '/') {
    path.remove_suffix(1);
  }
  const size_t slash = path.rfind('/');
  vorlix::posix::Result<vorlix::Descriptor> folder;
  std::string_view inFolder = name;
  if (slash != std::string_view::npos && path.size() > 1) {
    folder = vorlix::posix::Open(vorlix::FolderOfName(path),
                                 O_PATH | O_DIRECTORY);
    if (!folder.ok()) {
      // A folder that is missing is no directory, whatever the call says.
      reason = FileErrorText(folder.error == ENOENT ? ENOTDIR : folder.error);
      return vorlix::Descriptor();
    }
    inFolder = name.substr(slash + 1);
  }
  vorlix::posix::Result<vorlix::Descriptor> opened = vorlix::posix::OpenAt(
      folder.value.valid() ? folder.value.get() : AT_FDCWD, inFolder,
      O_RDONLY | O_NONBLOCK);
  if (!opened.ok()) {
    reason = FileErrorText(opened.error);
    return vorlix::Descriptor();
  }
  vorlix::InputOpen input = vorlix::TakeInputFile(opened.value.Release());
  if (!input.file.valid()) {
    reason = FileErrorText(input.error);
  } else if (S_ISDIR(input.status.st_mode)) {
    reason = FileErrorText(EISDIR);
  } else if (!S_ISREG(input.status.st_mode)) {
    reason = "not a regular file";
  } else {
    return std::move(input.file);
  }
  return vorlix::Descriptor();
}

// Returns the folder for the copy of an input that cannot seek.
std::string SpoolFolder() {
  const char* folder = std::getenv("TMPDIR");
  return folder != nullptr && folder[0] != '\0' ? folder : "/tmp";
}

int RealMain(int argc, char** argv) {
  // Without this, a closed pipe would kill the process before write() can
  // report EPIPE. Ignoring a valid signal cannot fail.
  static_cast<void>(std::signal(SIGPIPE, SIG_IGN));
  Mode mode =
      vorlix::posix::IsTerminal(STDOUT_FILENO) ? ModeColour : ModePlain;
  std::string_view name;
  bool haveName = false;
  std::string_view title;
  bool haveTitle = false;
  bool optionsDone = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!optionsDone && (arg == "--help" || arg == "-h")) {
      return Emit(kUsage);
    }
    if (!optionsDone && arg == "--version") {
      return Emit(VersionLine());
    }
    if (!optionsDone && arg == "--colour") {
      mode = ModeColour;
    } else if (!optionsDone && arg == "--plain") {
      mode = ModePlain;
    } else if (!optionsDone && arg == "--html") {
      mode = ModeHtml;
    } else if (!optionsDone && arg == "--title") {
      // The next argument is the title whatever it holds: "--title -x".
      if (i + 1 == argc) {
        return Fail("option --title needs a value (try --help)");
      }
      title = argv[++i];
      haveTitle = true;
    } else if (!optionsDone && arg == "--") {
      optionsDone = true;
    } else if (!optionsDone && arg.size() > 1 && arg[0] == '-') {
      return Fail(std::string("unknown option ") + std::string(arg) +
                  " (try --help)");
    } else if (haveName) {
      return Fail("more than one bulletin given (try --help)");
    } else {
      name = arg;
      haveName = true;
    }
  }
  if (!haveName) {
    return Fail("no bulletin given (try --help)");
  }
  if (haveTitle && mode != ModeHtml) {
    return Fail("option --title goes with --html (try --help)");
  }
  // "-" is standard input, which stays open.
  vorlix::Descriptor file;
  int input = STDIN_FILENO;
  if (name != "-") {
    std::string reason;
    file = OpenBulletin(name, reason);
    if (!file.valid()) {
      return Fail(std::string("cannot read ") + std::string(name) + ": " +
                  reason);
    }
    input = file.get();
  }
  // The view is written as it is made, a piece of the bulletin at a time.
  vorlix::ViewEnd end;
  if (mode == ModeHtml) {
    // "boards/HOTFILES.BBS" is titled "HOTFILES.BBS".
    const std::string_view fileName = vorlix::LastPartOfName(name);
    end = vorlix::StreamPage(input, haveTitle ? title : fileName,
                             SpoolFolder(), WriteOut);
  } else {
    end = vorlix::StreamView(input, mode == ModeColour, WriteOut);
  }
  file.Reset();
  if (end.writeError == EPIPE) {
    return ExitFailure;  // the reader quit, as `head` does
  }
  if (end.writeError != 0) {
    return Fail(std::string("cannot write to standard output: ") +
                std::strerror(end.writeError));
  }
  if (end.spoolError != 0) {
    return Fail(std::string("cannot copy ") + std::string(name) + " to " +
                SpoolFolder() + ": " + std::strerror(end.spoolError));
  }
  if (end.readError != 0) {
    return Fail(std::string("cannot read ") + std::string(name) + ": " +
                std::string(FileErrorText(end.readError)));
  }
  return ExitSuccess;
}

}  // namespace

int main(int argc, char** argv) {
  // A closed standard stream stays closed for writing, but the bulletin
  // never takes its number.
  vorlix::HoldClosedStandardStreams();
  return RealMain(argc, argv);
}
