#include "driver/run_screen.h"

#include <unistd.h>

#include <cerrno>

namespace vorlix {
namespace {

constexpr uint8_t kLightGreen = 0x0A;
constexpr uint8_t kBrightWhite = 0x0F;
constexpr char kHorizontalLine = '\xC4';  // ─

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

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      return;  // nothing more can reach standard output
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
}

}  // namespace

void ShowRunScreen(Screen& screen) {
  screen.PrintAt(kTitle, 1, 1, kLightGreen);
  screen.PrintAt(std::string(kTitle.size(), kHorizontalLine), 2, 1,
                 kBrightWhite);
  screen.PrintAt(kProgressLine, 4, 1, kBrightWhite);
}

std::string UsageText() {
  std::string text;
  for (std::string_view line : kUsageLines) {
    text.append(line);
    text.append("\r\n");
  }
  return text;
}

void ShowUsage(Screen& screen) {
  screen.ClearScreen();
  screen.Flush();  // the clear must reach the terminal before the text
  for (std::string_view line : kUsageLines) {
    WriteLine(line);
  }
}

void WriteLine(std::string_view text) {
  std::string line(text);
  line.append("\r\n");
  WriteAll(STDOUT_FILENO, line);
}

void WriteOut(std::string_view bytes) {
  WriteAll(STDOUT_FILENO, bytes);
}

void WriteErrorLine(std::string_view text) {
  std::string line(text);
  line.push_back('\n');
  WriteAll(STDERR_FILENO, line);
}

}  // namespace vorlix
