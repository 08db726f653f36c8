#include "driver/run_screen.h"
#include "support/compress/decompress.h"
#include "support/posix/posix.h"

#include <unistd.h>

#include <cstring>

namespace vorlix {
namespace {

// The high four bits are 0 in both attributes, which gives a black background.
constexpr uint8_t kLightGreen = 0x0A;
constexpr uint8_t kBrightWhite = 0x0F;
// A single code page 437 byte, as a Screen cell holds it, not a UTF-8 sequence.
constexpr char kHorizontalLine = '\xC4';  // ─

// UsageText and ShowUsage both walk this table, and the header states its count of fourteen lines,
// so the two must change together.
constexpr std::string_view kUsageLines[] = {
    kTitle,
    "",
    "VORLIX [Drive] [Path] CONFIG ",
    "    EG - VORLIX VORLIX.CFG",
    "",
    "CONFIG FILE:",
    "",
    "Line 3 - Path and name for DOWNLOAD File",
    "Line 4 - Path for BULLETIN file",
    "Line 5 - Path to HEADER FILE [Optional]",
    "Line 6 - Months for Search",
    "Line 7 - Temp Drive Letter [optional]",
    "Line 8 - Exclude files (one on each line total of ten)",
    "",
};

// The first error of a write to standard output, or 0.
int outputError = 0;

// What cannot reach standard error is dropped: nothing else can say it.
// Standard output's first failure is kept for CloseStandardOutput.
void WriteAll(int fd, std::string_view bytes) {
  const int error = posix::WriteAll(fd, bytes).error;
  if (fd == STDOUT_FILENO && outputError == 0) {
    outputError = error;
  }
}

}  // namespace

// Neither clears nor flushes: RunStages clears the screen before this call and flushes after it.
void ShowRunScreen(Screen& screen) {
  screen.PrintAt(kTitle, 1, 1, kLightGreen);
  // The underline takes its length from the title, 13 bytes for the present one, so it follows a
  // change of kTitle.
  screen.PrintAt(std::string(kTitle.size(), kHorizontalLine), 2, 1,
                 kBrightWhite);
  screen.PrintAt(kProgressLine, 4, 1, kBrightWhite);
}

namespace {

// Returns the line end of text for standard output: CR LF on a terminal,
// as the screen is drawn, and LF alone into a file or a pipe, so that
// "$(vorlix --version)" holds no CR.
std::string_view OutputLineEnd() {
  return posix::IsTerminal(STDOUT_FILENO) ? "\r\n" : "\n";
}

constexpr std::string_view kHelpLines[] = {
    "Usage: vorlix [--check [--json]] [--] CONFIG",
    "       vorlix --help | --version",
    "Compiles the hot files bulletin of a bulletin board from its download",
    "log, as the configuration file CONFIG says.",
    "",
    "Options:",
    "  --check     do all that a run does up to the bulletin, write nothing,",
    "              and report what the run would do and its exit code",
    "  --json      with --check: write the report as one JSON object",
    "              (both may stand anywhere before --)",
    "  -h, --help  show this help and exit",
    "  --version   show the program's name and version and exit",
    "  --          end the options: what follows is the path, even one that",
    "              starts with \"-\"",
    "",
    "Exit status:",
    "  0  the bulletin was written, or the usage, help or version shown",
    "  1  configuration line 3, the download log, is empty",
    "  2  configuration line 5, the header file, is empty",
    "  3  no download in the date window, or a clock before 1980 or after 2065",
    "  4  the work file, the bulletin or standard output could not be written",
    "  5  the configuration or the log cannot be read, or an unknown option",
    "",
    "Environment:",
    "  TERM                     no screen is drawn when unset or \"dumb\"",
    "  TZ                       the time zone of the run date (the local one)",
    "  VORLIX_THREADS           the most threads a run uses (1: one thread)",
    "  VORLIX_THREAD_MIN_BYTES  the least bytes of the log for each thread",
    "  VORLIX_EXAMINER          portable, sse2 or avx2: the routine that",
    "                           reads short log lines (the fastest if unset)",
    "",
    "Example:",
    "  cd /srv/bbs && vorlix vorlix.cfg",
};

// The help's last line, which tells which kind of build this is.
std::string_view CompressionLine() {
  return CompressedLogsSupported()
             ? "This build reads logs compressed with gzip, bzip2, xz and zstd."
             : "This build reads no compressed log: it was built without zlib, "
               "libbz2, liblzma and libzstd.";
}

// Returns `lines` each ended by `lineEnd`.
template <size_t kCount>
std::string WithLineEnds(const std::string_view (&lines)[kCount],
                         std::string_view lineEnd) {
  std::string text;
  for (std::string_view line : lines) {
    text.append(line).append(lineEnd);
  }
  return text;
}

// Returns the help text with each line ended by `lineEnd`.
std::string HelpWithLineEnds(std::string_view lineEnd) {
  return WithLineEnds(kHelpLines, lineEnd)
      .append(lineEnd)
      .append(CompressionLine())
      .append(lineEnd);
}

}  // namespace

std::string UsageText() {
  return WithLineEnds(kUsageLines, "\n");
}

std::string HelpText() {
  return HelpWithLineEnds("\n");
}

void ShowHelp() {
  WriteOut(HelpWithLineEnds(OutputLineEnd()));
}

void ShowUsage(Screen& screen) {
  screen.ClearScreen();
  screen.Flush();  // the clear must reach the terminal before the text
  WriteOut(WithLineEnds(kUsageLines, OutputLineEnd()));
}

void WriteLine(std::string_view text) {
  // Text and line end are joined in a copy so that both go out in one call.
  std::string line(text);
  line.append(OutputLineEnd());
  WriteAll(STDOUT_FILENO, line);
}

// RunProgram has SIGPIPE ignored before it writes, so a reader that has gone away makes the write
// fail, and the rest is dropped, instead of ending the process.
void WriteOut(std::string_view bytes) {
  WriteAll(STDOUT_FILENO, bytes);
}

int CloseStandardOutput() {
  // Close reports what the kernel kept back, such as a full disk behind a
  // network file system's cache.
  const int error = posix::Close(STDOUT_FILENO).error;
  if (error != 0 && outputError == 0) {
    outputError = error;
  }
  return outputError;
}

std::string StandardOutputLine(int error) {
  return std::string("vorlix: standard output: ") + std::strerror(error);
}

void WriteErrorLine(std::string_view text) {
  std::string line(text);
  // LF alone even on a terminal, because OutputLineEnd looks at standard output, not at this
  // stream.
  line.push_back('\n');
  WriteAll(STDERR_FILENO, line);
}

}  // namespace vorlix
