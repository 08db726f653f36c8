#include "bulletin/bulletin.h"

#include <fcntl.h>

#include <cerrno>
#include <string_view>
#include <utility>

#include "bulletin/header.h"
#include "support/text/line_end.h"
#include "support/text/number_mask.h"
#include "support/trust/path_name.h"
#include "support/trust/replace_file.h"
#include "support/posix/posix.h"

namespace vorlix {
namespace {

constexpr std::string_view kMargin = "      ";
constexpr std::string_view kRankMask = "###";
constexpr std::string_view kCountMask = "####";
constexpr std::string_view kBlankCount = "    ";

constexpr std::string_view kTitleColour = "@X0C";
constexpr std::string_view kPeriodLabel = "Period : ";
constexpr std::string_view kDateLabel =
    " Days                        Execution Date : ";

// Box-drawing bytes of code page 437, spelled as escapes so that the
// encoding of this source file can never leak into the bulletin.
constexpr std::string_view kTopLeft = "\xDA";      // ┌
constexpr std::string_view kTopRight = "\xBF";     // ┐
constexpr std::string_view kBottomLeft = "\xC0";   // └
constexpr std::string_view kBottomRight = "\xD9";  // ┘
constexpr std::string_view kLeftTee = "\xC3";      // ├
constexpr std::string_view kRightTee = "\xB4";     // ┤
constexpr std::string_view kTopTee = "\xC2";       // ┬
constexpr std::string_view kBottomTee = "\xC1";    // ┴
constexpr std::string_view kCross = "\xC5";        // ┼
constexpr std::string_view kVertical = "\xB3";     // │
constexpr char kHorizontal = '\xC4';               // ─

constexpr std::string_view kFrameColour = "@X07";
constexpr std::string_view kRankColour = "@X0A";
constexpr std::string_view kNameColour = "@X0E";
constexpr std::string_view kCountColour = "@X0F";

// The widths of a group's rank, name and count cells.
constexpr size_t kCellWidths[] = {3, 12, 4};
constexpr int kGroups = 3;
constexpr int kRowsPerGroup = 10;

// Returns a horizontal frame line: "@X07┌───┬ ... ────┐".
std::string FrameLine(std::string_view left, std::string_view middle,
                      std::string_view right) {
  std::string line(kFrameColour);
  line.append(left);
  for (int group = 0; group < kGroups; ++group) {
    for (size_t cell = 0; cell < 3; ++cell) {
      line.append(kCellWidths[cell], kHorizontal);
      const bool last = group == kGroups - 1 && cell == 2;
      line.append(last ? right : middle);
    }
  }
  return line;
}

// Returns a row of the table with the given three cell texts in every
// group: "@X07│@X0ANum@X07│@X0EName ... @X07│".
std::string TableRow(std::string_view rank, std::string_view name,
                     std::string_view count) {
  std::string line(kFrameColour);
  line.append(kVertical);
  for (int group = 0; group < kGroups; ++group) {
    const std::string_view colours[] = {kRankColour, kNameColour, kCountColour};
    const std::string_view texts[] = {rank, name, count};
    for (size_t cell = 0; cell < 3; ++cell) {
      line.append(colours[cell]);
      line.append(texts[cell]);
      line.append(kFrameColour);
      line.append(kVertical);
    }
  }
  return line;
}

// Returns the 0-based offset of a cell within a stored row, margin included.
size_t CellOffset(int group, size_t cell) {
  const size_t groupWidth = 3 * 9 + 3 + 12 + 4;  // colour codes, bars, cells
  size_t offset = kMargin.size() + kFrameColour.size() + kVertical.size() +
                  static_cast<size_t>(group) * groupWidth;
  for (size_t before = 0; before < cell; ++before) {
    offset += kRankColour.size() + kCellWidths[before] + kFrameColour.size() +
              kVertical.size();
  }
  return offset + kRankColour.size();
}

void FillCell(std::string& row, int group, size_t cell, std::string_view text) {
  row.replace(CellOffset(group, cell), kCellWidths[cell], text);
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') ||
         (c >= 'a' && c <= 'f');
}

// Returns a name as its cell shows it: a control code (01h to 1Fh, 7Fh)
// as "?" and a NUL as a space, so that no escape sequence in a log
// reaches a caller's terminal, and the "@" of a colour code as "?", so
// that a name cannot recolour the table: "@X8FHACK.ZIP" shows as
// "?X8FHACK.ZIP". An "@" without "X" and two hexadecimal digits stays.
std::string ShownName(std::string_view name) {
  std::string shown(name);
  for (char& c : shown) {
    if (c == '\0') {
      c = ' ';
    } else if ((c > '\0' && c < ' ') || c == '\x7F') {
      c = '?';
    }
  }
  for (size_t i = 0; i + 3 < shown.size(); ++i) {
    if (shown[i] == '@' && (shown[i + 1] == 'X' || shown[i + 1] == 'x') &&
        IsHexDigit(shown[i + 2]) && IsHexDigit(shown[i + 3])) {
      shown[i] = '?';
    }
  }
  return shown;
}

}  // namespace

std::string FormatNumber(int64_t value, std::string_view mask) {
  // A space, then the number's text with its own sign slot: "  30".
  std::string text = value < 0 ? " -" : "  ";
  const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value)
                                       : static_cast<uint64_t>(value);
  text.append(std::to_string(magnitude));
  return FormatUsing(text, mask);
}

std::string CountCell(int64_t count) {
  // Right-aligned in four bytes with no sign slot: "1000", " 12k", "999M".
  auto scaled = [](int64_t value, char unit) {
    std::string text = std::to_string(value);
    if (unit != '\0') {
      text.push_back(unit);
    }
    text.insert(0, 4 - text.size(), ' ');
    return text;
  };
  if (count < 1000) {
    const std::string text = FormatNumber(count, kCountMask);
    return CountTextReadsAsZero(text) ? std::string(kBlankCount) : text;
  }
  if (count < 10000) {
    return scaled(count, '\0');
  }
  if (count < 1000000) {
    return scaled(count / 1000, 'k');
  }
  const int64_t millions = count / 1000000;
  if (millions < 1000) {
    return scaled(millions, 'M');
  }
  // A thousand million and more: "%" and the last three digits of the
  // millions, as a mask marks a number too wide for it.
  return FormatNumber(millions, kCountMask);
}

std::string PeriodText(int16_t periodDays) {
  if (periodDays >= 1000 && periodDays <= 9999) {
    return std::to_string(periodDays);
  }
  return FormatNumber(periodDays, kCountMask);
}

bool CountTextReadsAsZero(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') {
    ++i;
  }
  if (i < text.size() && text[i] == '%') {
    return true;
  }
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    ++i;
  }
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (text[i] != '0') {
      return false;
    }
  }
  return true;
}

BulletinLines BuildBulletinLines(BulletinLines header, std::string_view runDate,
                                 int16_t periodDays, const TallyResult& tally) {
  BulletinLines lines = std::move(header);
  auto withMargin = [](std::string_view text) {
    std::string line(kMargin);
    line.append(text);
    return line;
  };
  std::string title(kTitleColour);
  title.append(kPeriodLabel);
  title.append(PeriodText(periodDays));
  title.append(kDateLabel);
  title.append(runDate);
  lines.push_back(withMargin(title));
  lines.push_back(withMargin(FrameLine(kTopLeft, kTopTee, kTopRight)));
  lines.push_back(withMargin(TableRow("Num", "Name        ", "Dnld")));
  lines.push_back(withMargin(FrameLine(kLeftTee, kCross, kRightTee)) +
                  std::string(kFrameColour));

  const std::string blankRow = withMargin(
      TableRow(std::string(3, ' '), std::string(12, ' '), std::string(4, ' ')));
  const int64_t shown =
      tally.tallyCount < kRanksShown ? tally.tallyCount : kRanksShown;
  for (int row = 1; row <= kRowsPerGroup; ++row) {
    std::string line = blankRow;
    for (int group = 0; group < kGroups; ++group) {
      const int rank = group * kRowsPerGroup + row;
      FillCell(line, group, 0, FormatNumber(rank, kRankMask));
      if (rank > shown) {
        continue;
      }
      const TallyEntry entry = TallyEntryAt(tally, rank);
      FillCell(line, group, 1, ShownName(entry.name));
      FillCell(line, group, 2, CountCell(entry.count));
    }
    lines.push_back(std::move(line));
  }
  lines.push_back(withMargin(FrameLine(kBottomLeft, kBottomTee, kBottomRight)) +
                  std::string(kFrameColour));
  return lines;
}

std::string BulletinBytes(const BulletinLines& lines) {
  std::string bytes;
  for (const std::string& line : lines) {
    bytes.append(line);
    bytes.append("\r\n");
  }
  return bytes;
}

Outcome WriteBulletin(const RunSettings& settings, std::string_view runDate,
                      int16_t periodDays, const TallyResult& tally) {
  const ReplaceTarget bulletin = OpenReplaceTarget(settings.bulletinPath);
  return WriteBulletin(settings,
                       OpenHeaderFile(settings.headerPath),
                       bulletin,
                       runDate,
                       periodDays,
                       tally);
}

HeaderCopy WriteBulletinBytes(int fd, HeaderFile& header,
                              std::string_view runDate, int16_t periodDays,
                              const TallyResult& tally, int& error) {
  error = 0;
  const HeaderCopy copied =
      CopyHeader(header, [fd, &error](std::string_view bytes) {
        error = posix::WriteAll(fd, bytes).error;
        return error == 0;
      });
  if (copied != HeaderCopy::Copied) {
    return copied;
  }
  const std::string table =
      BulletinBytes(BuildBulletinLines({}, runDate, periodDays, tally));
  error = posix::WriteAll(fd, table).error;
  return error == 0 ? HeaderCopy::Copied : HeaderCopy::Stopped;
}

namespace {

Outcome HeaderUnreadable(const RunSettings& settings,
                         const HeaderFile& header) {
  return EndWith(kHeaderReadFailedMessage,
                 ExitCannotRead,
                 settings.headerPath,
                 header.systemError);
}

// The outcome of a bulletin that could not be written: its path and the
// reason, or, when no new file could be made beside it (`begun` false),
// its folder for a reason that is the folder's fault.
Outcome BulletinFailure(const RunSettings& settings,
                        const Replacement& replacement, bool begun) {
  Outcome outcome =
      EndWith(kBulletinWriteFailedMessage,
              ExitWriteFailed,
              settings.bulletinPath,
              replacement.refusal.empty() ? replacement.error : 0);
  outcome.reason = replacement.refusal;
  // A new file that cannot be made beside the bulletin is its folder's
  // fault: one that may not be written, is read-only or is missing.
  const int error = outcome.systemError;
  if (!begun && !replacement.direct &&
      (error == EACCES || error == EROFS || error == ENOENT)) {
    outcome.path =
        FolderOfName(replacement.target.empty() ? settings.bulletinPath
                                                : replacement.target);
    outcome.pathIsFolder = true;
  }
  return outcome;
}

}  // namespace

Outcome WriteBulletin(const RunSettings& settings, HeaderFile header,
                      const ReplaceTarget& bulletin, std::string_view runDate,
                      int16_t periodDays, const TallyResult& tally) {
  // The header is read through before the bulletin is begun, so that one
  // that cannot be read leaves the old bulletin as it was.
  MeasureHeader(header);
  if (header.state == HeaderState::Unreadable) {
    return HeaderUnreadable(settings, header);
  }
  Replacement replacement;
  bool written = BeginReplacement(bulletin, replacement);
  HeaderCopy copied = HeaderCopy::Copied;
  const bool begun = written;
  if (written) {
    copied = WriteBulletinBytes(replacement.fd, header, runDate, periodDays,
                                tally, replacement.error);
  }
  CloseHeader(header);
  written = written && copied == HeaderCopy::Copied &&
            CommitReplacement(replacement);
  if (!written) {
    AbandonReplacement(replacement);
    if (copied == HeaderCopy::ReadFailed) {
      return HeaderUnreadable(settings, header);
    }
    return BulletinFailure(settings, replacement, begun);
  }
  return EndWith(kSuccessMessage, ExitSuccess);
}

Outcome TryBulletin(const RunSettings& settings, HeaderFile& header,
                    const ReplaceTarget& bulletin, std::string_view runDate,
                    int16_t periodDays, const TallyResult& tally) {
  MeasureHeader(header);
  if (header.state == HeaderState::Unreadable) {
    return HeaderUnreadable(settings, header);
  }
  if (bulletin.direct) {
    // A device or a FIFO is written in place by a run: the check opens it
    // not at all, so as not to wait on a FIFO or write to a device.
    return EndWith(kSuccessMessage, ExitSuccess);
  }
  Replacement replacement;
  replacement.target = bulletin.path;
  HeaderCopy copied = HeaderCopy::Copied;
  bool begun = false;
  // A file without a name in the bulletin's folder, which vanishes as it
  // is closed; where the file system has none, the run's own temporary
  // file, removed again.
  posix::Result<Descriptor> nameless;
  nameless.error = EOPNOTSUPP;  // without a folder, as without such files
  if (bulletin.folder.valid()) {
    nameless = posix::OpenAt(bulletin.folder.get(), ".", O_TMPFILE | O_WRONLY,
                             0600);
  }
  if (nameless.ok()) {
    begun = true;
    copied = WriteBulletinBytes(nameless.value.get(), header, runDate,
                                periodDays, tally, replacement.error);
    nameless.value.Reset();
  } else if (bulletin.folder.valid() && nameless.error != EOPNOTSUPP &&
             nameless.error != EISDIR) {
    replacement.error = nameless.error;
  } else {
    begun = BeginReplacement(bulletin, replacement);
    if (begun) {
      copied = WriteBulletinBytes(replacement.fd, header, runDate, periodDays,
                                  tally, replacement.error);
    }
    AbandonReplacement(replacement);
  }
  if (copied == HeaderCopy::ReadFailed) {
    return HeaderUnreadable(settings, header);
  }
  if (!begun || copied != HeaderCopy::Copied) {
    return BulletinFailure(settings, replacement, begun);
  }
  return EndWith(kSuccessMessage, ExitSuccess);
}

}  // namespace vorlix
