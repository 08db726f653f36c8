// The vorlix-view program: shows a bulletin on a terminal as a caller of the
// board sees it, colour codes turned into colours and code page 437 into
// UTF-8, or as plain text, or writes it as a web page.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "support/file_services.h"
#include "view/html.h"
#include "view/view.h"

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
    "Without an option, colours are used when standard output is a terminal.\n"
    "Of --colour, --plain and --html, the last one given counts.\n";

// The line of --version: the viewer goes with the VORLIX of that version.
constexpr std::string_view kVersion = "vorlix-view (VORLIX v 1.41)\n";

// Writes all of `bytes` to standard output. Returns 0, or the errno of the
// write that failed.
int WriteOut(std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put =
        write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) {
      continue;
    }
    if (put < 0) {
      return errno;
    }
    if (put == 0) {
      return ENOSPC;
    }
    done += static_cast<size_t>(put);
  }
  return 0;
}

// Writes `message` as one line on standard error; returns ExitFailure.
int Fail(std::string_view message) {
  std::string line = "vorlix-view: ";
  line += message;
  line.push_back('\n');
  size_t done = 0;
  while (done < line.size()) {
    const ssize_t put =
        write(STDERR_FILENO, line.data() + done, line.size() - done);
    if (put < 0 && errno == EINTR) {
      continue;
    }
    if (put <= 0) {
      break;
    }
    done += static_cast<size_t>(put);
  }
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

std::string_view FileErrorText(int16_t code) {
  switch (code) {
    case vorlix::kFileNotFound:
      return "no such file";
    case vorlix::kFilePathNotFound:
      return "no such directory";
    case vorlix::kFileAccessDenied:
      return "access denied, or not a file";
    case vorlix::kFileBadName:
      return "not a valid file name";
    case vorlix::kFileTooManyOpen:
      return "too many open files";
    case vorlix::kFileDeviceError:
      return "input/output error";
    default:
      return "read error";
  }
}

// Reads the whole file `name` into `bytes`. Returns kFileOk or the code of
// the failed service.
int16_t ReadWholeFile(std::string_view name, std::string& bytes) {
  const vorlix::FileHandle handle = vorlix::OpenFileForReading(name);
  if (handle == vorlix::kNoFile) {
    return vorlix::LastFileError();
  }
  constexpr int64_t kChunk = int64_t{1} << 16;
  for (;;) {
    const size_t had = bytes.size();
    bytes.resize(had + kChunk);
    const int64_t got = vorlix::ReadBytes(handle, bytes.data() + had, kChunk);
    if (got < 0) {
      const int16_t code = vorlix::LastFileError();
      vorlix::CloseFile(handle);
      return code;
    }
    bytes.resize(had + static_cast<size_t>(got));
    if (got < kChunk) {
      break;
    }
  }
  vorlix::CloseFile(handle);
  return vorlix::kFileOk;
}

int RealMain(int argc, char** argv) {
  // Without this, a closed pipe would kill the process before write() can
  // report EPIPE. Ignoring a valid signal cannot fail.
  static_cast<void>(std::signal(SIGPIPE, SIG_IGN));
  Mode mode = isatty(STDOUT_FILENO) == 1 ? ModeColour : ModePlain;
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
      return Emit(kVersion);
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
  std::string bytes;
  const int16_t code = ReadWholeFile(name, bytes);
  if (code != vorlix::kFileOk) {
    return Fail(std::string("cannot read ") + std::string(name) + ": " +
                std::string(FileErrorText(code)));
  }
  if (mode == ModeHtml) {
    // "boards/HOTFILES.BBS" is titled "HOTFILES.BBS".
    const std::string_view fileName = name.substr(name.rfind('/') + 1);
    return Emit(vorlix::BulletinPage(bytes, haveTitle ? title : fileName));
  }
  return Emit(vorlix::ViewBulletin(bytes, mode == ModeColour));
}

}  // namespace

int main(int argc, char** argv) {
  return RealMain(argc, argv);
}
