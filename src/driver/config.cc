#include "driver/config.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "scan/scan.h"
#include "support/control_bytes.h"
#include "support/file_services.h"
#include "support/line_end.h"
#include "support/trim.h"

namespace vorlix {
namespace {

constexpr size_t kCountBufferSize = 4096;

bool IsSpaceOrNul(char c) { return c == ' ' || c == '\0'; }

// Returns "line 3 is longer than 4,096 bytes".
std::string LineTooLongReason(int64_t number) {
  return "line " + std::to_string(number) + " is longer than 4,096 bytes";
}

// Returns the number of the first line that a run uses (3 to 17) which is
// longer than kLongestConfigLine in the open file `handle`, up to its
// end-of-file mark, or 0 when there is none. The reading stops at such a
// line, or behind line 17, so that a file of one huge used line is refused
// at once. Returns 0 when the file cannot be read, which the reading after
// tells.
int64_t FirstTooLongUsedLine(FileHandle handle) {
  std::string block(kCountBufferSize, ' ');
  int64_t line = 1;
  size_t lineLength = 0;
  bool afterCr = false;
  while (line <= kLastUsedConfigLine) {
    const int64_t got =
        ReadBytes(handle, block.data(), static_cast<int64_t>(block.size()));
    if (got <= 0) {
      return 0;
    }
    for (int64_t i = 0; i < got && line <= kLastUsedConfigLine; ++i) {
      const char byte = block[static_cast<size_t>(i)];
      if (EndsTextData(byte)) {
        return 0;
      }
      if (StartsLineEnd(byte)) {
        // CR LF is one line end, a CR or an LF alone one each.
        line += byte == kLf && afterCr ? 0 : 1;
        lineLength = 0;
      } else if (++lineLength > kLongestConfigLine &&
                 line >= kFirstUsedConfigLine) {
        return line;
      }
      afterCr = byte == kCr;
    }
  }
  return 0;
}

}  // namespace

std::string_view ConfigLine(const ConfigLines& config, int number) {
  if (number < 1 || static_cast<size_t>(number) > config.lines.size()) {
    return {};
  }
  return config.lines[number - 1];
}

ConfigLines LoadConfigLines(std::string_view path) {
  const FileHandle handle = OpenFileForReading(path);
  if (handle == kNoFile) {
    ConfigLines config;
    config.readError = LastSystemError();
    config.lineCount = -2;  // as the count of a file that cannot be read
    return config;
  }
  ConfigLines config = ReadConfigLines(handle);
  CloseFile(handle);
  return config;
}

ConfigLines ReadConfigLines(FileHandle handle) {
  ConfigLines config;
  if (const int64_t tooLong = FirstTooLongUsedLine(handle); tooLong != 0) {
    config.readReason = LineTooLongReason(tooLong);
    config.lineCount = -2;
    return config;
  }
  if (lseek(handle, 0, SEEK_SET) != 0) {
    config.readError = errno;
    config.lineCount = -2;
    return config;
  }
  std::string scratch(kCountBufferSize, ' ');
  const int32_t lineCount = CountLinesOf(handle, scratch);
  if (lineCount < 0) {
    config.readError = LastSystemError();
  }
  if (lineCount <= 0) {
    config.lineCount = static_cast<int64_t>(lineCount) - 1;
    return config;
  }
  if (lseek(handle, 0, SEEK_SET) != 0) {
    config.readError = errno;
    config.lineCount = -2;
    return config;
  }
  TextReader reader;
  StartTextReader(reader, handle);
  // Every line is read, a piece at a time, so that the last one tells
  // whether it counts; only the lines that a run uses are kept, and only
  // they may not be longer than kLongestConfigLine. A line of any other
  // length, such as a long comment on line 1, is read through.
  bool lastIsEmpty = true;
  for (int32_t i = 1; i <= lineCount; ++i) {
    const bool used = i >= kFirstUsedConfigLine && i <= kLastUsedConfigLine;
    std::string line;
    bool blank = true;
    std::string_view piece;
    bool lineEnds = false;
    while (!lineEnds && config.readReason.empty()) {
      ReadTextPiece(reader, piece, lineEnds);
      if (LastFileError() != kFileOk) {
        break;
      }
      if (used) {
        line.append(piece);
        if (line.size() > kLongestConfigLine) {
          config.readReason = LineTooLongReason(i);
        }
      } else {
        blank = blank && std::all_of(piece.begin(), piece.end(), IsSpaceOrNul);
      }
    }
    if (LastFileError() != kFileOk) {
      config.readError = LastSystemError();
      break;
    }
    if (!config.readReason.empty()) {
      break;
    }
    const std::string_view trimmed = TrimSpacesAndNuls(line);
    const size_t last = line.find_last_not_of('\0');
    if (used && last != std::string::npos &&
        (line[last] == ' ' || line[last] == '\t')) {
      config.blankEndedLines |= uint32_t{1} << i;
    }
    if (i <= kLastUsedConfigLine) {
      config.lines.emplace_back(trimmed);
    }
    lastIsEmpty = used ? trimmed.empty() : blank;
    if (i > kLastUsedConfigLine && !blank && config.firstUnreadLine == 0) {
      config.firstUnreadLine = i;
    }
  }
  if (config.readError != 0 || !config.readReason.empty()) {
    config.lines.clear();
    config.lineCount = -2;
    return config;
  }
  // An empty last line is the end of the file, as files end that mark it
  // with a blank line or an end-of-file mark; any other is a setting.
  config.lineCount = static_cast<int64_t>(lineCount) - (lastIsEmpty ? 1 : 0);
  if (config.lineCount <= 0) {
    config.lines.clear();
  } else if (config.lines.size() > static_cast<size_t>(config.lineCount)) {
    config.lines.resize(static_cast<size_t>(config.lineCount));
  }
  return config;
}

Outcome ConfigReadOutcome(const ConfigLines& config, std::string_view path) {
  if (config.readError == 0 && config.readReason.empty()) {
    return GoOn();
  }
  Outcome outcome = EndWith(kConfigReadFailedMessage,
                            ExitCannotRead,
                            std::string(path),
                            config.readError);
  outcome.reason = config.readReason;
  return outcome;
}

Outcome BuildRunSettings(const ConfigLines& config, RunSettings& settings) {
  // Returns line `number`, or `fallback` when it is empty.
  auto lineOr = [&config](int number, std::string_view fallback) {
    const std::string_view line = ConfigLine(config, number);
    return std::string(line.empty() ? fallback : line);
  };
  settings = RunSettings();
  settings.downloadLogPath = lineOr(3, "");
  if (settings.downloadLogPath.empty()) {
    return EndWith(kNoDownloadPathMessage, ExitNoDownloadPath);
  }
  settings.months = ReadMonths(lineOr(6, kDefaultMonths));
  settings.bulletinPath = lineOr(4, kDefaultBulletinPath);
  settings.headerPath = lineOr(5, "");
  if (settings.headerPath.empty()) {
    return EndWith(kNoHeaderPathMessage, ExitNoHeaderPath);
  }
  // Line 7 goes in front of the name as it stands: "D:" or "work/".
  settings.workFileName = (config.lineCount > 6 ? lineOr(7, "") : "") +
                          std::string(kWorkFileBaseName);
  if (config.lineCount > 7) {
    const int excludeCount =
        static_cast<int>(std::min<int64_t>(config.lineCount - 7, kMaxExcludes));
    for (int k = 1; k <= excludeCount; ++k) {
      settings.excludes.emplace_back(ConfigLine(config, 7 + k));
    }
  }
  return GoOn();
}

Outcome MonthsLineOutcome(const RunSettings& settings, std::string_view path) {
  if (settings.months.isNumber) {
    return GoOn();
  }
  Outcome outcome =
      EndWith(kConfigReadFailedMessage, ExitCannotRead, std::string(path));
  outcome.reason = "line 6 \"" + EscapeControlBytes(settings.months.text) +
                   "\" is not a number of months";
  return outcome;
}

}  // namespace vorlix
