#include "driver/config.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>

#include "scan/scan.h"
#include "support/text/control_bytes.h"
#include "support/text/line_end.h"
#include "support/posix/posix.h"
#include "support/text/trim.h"

namespace vorlix {
namespace {

constexpr size_t kReadBlockSize = 4096;

bool IsSpaceOrNul(char c) { return c == ' ' || c == '\0'; }

// Returns "line 3 is longer than 4,096 bytes".
std::string LineTooLongReason(int64_t number) {
  return "line " + std::to_string(number) + " is longer than 4,096 bytes";
}

// The configuration's lines as they come in, a block at a time, in one
// read of the file. Lines end at CR LF, CR or LF, and every line end of
// the file counts, behind an end-of-file mark too; the text stops at the
// mark, so that the lines behind it are empty.
class ConfigLineReader {
 public:
  explicit ConfigLineReader(ConfigLines& config) : config_(config) {}

  // Takes the next bytes of the file. Returns false once a line that a run
  // uses is too long, which refuses the file at once.
  bool Take(std::string_view bytes) {
    for (const char byte : bytes) {
      if (StartsLineEnd(byte)) {
        // CR LF is one line end, a CR or an LF alone one each.
        if (byte == kCr || !afterCr_) {
          EndLine();
        }
        afterCr_ = byte == kCr;
        continue;
      }
      afterCr_ = false;
      lineHasBytes_ = true;
      if (markSeen_ || EndsTextData(byte)) {
        markSeen_ = true;
        continue;
      }
      if (Used(number_)) {
        text_.push_back(byte);
        if (text_.size() > kLongestConfigLine) {
          config_.readReason = LineTooLongReason(number_);
          return false;
        }
      } else {
        blank_ = blank_ && IsSpaceOrNul(byte);
      }
    }
    return true;
  }

  // Ends the data: the bytes behind the last line end, if any, make a last
  // line. Returns how many lines the file holds, or -1 when they pass what
  // a line count holds.
  int64_t Finish() {
    if (lineHasBytes_) {
      EndLine();
    }
    return number_ - 1 > INT32_MAX ? -1 : number_ - 1;
  }

  // Whether the last line ended is empty once trimmed.
  bool LastIsEmpty() const { return lastIsEmpty_; }

 private:
  static bool Used(int64_t number) {
    return number >= kFirstUsedConfigLine && number <= kLastUsedConfigLine;
  }

  void EndLine() {
    const bool used = Used(number_);
    const std::string_view trimmed = TrimSpacesAndNuls(text_);
    const size_t last = text_.find_last_not_of('\0');
    if (used && last != std::string::npos &&
        (text_[last] == ' ' || text_[last] == '\t')) {
      config_.blankEndedLines |= uint32_t{1} << number_;
    }
    if (number_ <= kLastUsedConfigLine) {
      config_.lines.emplace_back(trimmed);
    }
    lastIsEmpty_ = used ? trimmed.empty() : blank_;
    if (number_ > kLastUsedConfigLine && !blank_ &&
        config_.firstUnreadLine == 0) {
      config_.firstUnreadLine = number_;
    }
    ++number_;
    text_.clear();
    blank_ = true;
    lineHasBytes_ = false;
  }

  ConfigLines& config_;
  int64_t number_ = 1;        // the line that the next byte belongs to
  std::string text_;          // its bytes so far, where a run uses it
  bool blank_ = true;         // no byte but spaces and NULs so far
  bool lineHasBytes_ = false; // a byte other than a line end since the last
  bool afterCr_ = false;      // the byte before was a CR
  bool markSeen_ = false;     // the end-of-file mark came: no more text
  bool lastIsEmpty_ = true;
};

}  // namespace

std::string_view ConfigLine(const ConfigLines& config, int number) {
  if (number < 1 || static_cast<size_t>(number) > config.lines.size()) {
    return {};
  }
  return config.lines[number - 1];
}

ConfigLines ReadConfigLines(int fd) {
  ConfigLines config;
  ConfigLineReader reader(config);
  std::string block(kReadBlockSize, '\0');
  bool refused = false;
  while (!refused) {
    const posix::Result<size_t> got =
        posix::Read(fd, block.data(), block.size());
    if (!got.ok()) {
      config.readError = got.error;
      break;
    }
    if (got.value == 0) {
      break;
    }
    refused = !reader.Take({block.data(), got.value});
  }
  const int64_t lineCount =
      refused || config.readError != 0 ? 0 : reader.Finish();
  if (lineCount < 0) {
    config.readError = EOVERFLOW;
  }
  if (config.readError != 0 || !config.readReason.empty() || lineCount < 0) {
    config.lines.clear();
    config.lineCount = -2;
    return config;
  }
  if (lineCount == 0) {
    config.lineCount = -1;  // an empty file: no line, and none to drop
    return config;
  }
  // An empty last line is the end of the file, as files end that mark it
  // with a blank line or an end-of-file mark; any other is a setting.
  config.lineCount = lineCount - (reader.LastIsEmpty() ? 1 : 0);
  if (config.lineCount <= 0) {
    config.lines.clear();
  } else if (config.lines.size() > static_cast<size_t>(config.lineCount)) {
    config.lines.resize(static_cast<size_t>(config.lineCount));
  }
  return config;
}

Outcome ConfigUnread(std::string_view path, std::string reason, int error) {
  Outcome outcome =
      EndWith(kConfigReadFailedMessage, ExitCannotRead, std::string(path), error);
  outcome.reason = std::move(reason);
  return outcome;
}

Outcome ConfigReadOutcome(const ConfigLines& config, std::string_view path) {
  if (config.readError == 0 && config.readReason.empty()) {
    return GoOn();
  }
  return ConfigUnread(path, config.readReason, config.readError);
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
  return ConfigUnread(path, "line 6 \"" +
                                EscapeControlBytes(settings.months.text) +
                                "\" is not a number of months");
}

}  // namespace vorlix
