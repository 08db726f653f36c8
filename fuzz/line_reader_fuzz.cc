// The line readers over arbitrary file contents: whole lines follow the
// line end of support/text/line_end.h, ReadLine's pieces join up to the same
// lines, the short-line examiners find the downloads that those lines hold,
// and the lines that a line count leaves out hold nothing that it counts
// (LF bytes alone).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_util.h"
#include "scan/log_line.h"
#include "scan/scan.h"
#include "scan/short_lines.h"
#include "reference/file_services.h"
#include "support/text/day_number.h"
#include "support/text/line_end.h"
#include "support/text/trim.h"

namespace {

using vorlix::fuzz::Check;

// The lines of `bytes` by the line end of support/text/line_end.h, asked at
// every byte: a line runs up to a line end of the download logs' rule,
// which it skips; a 1Ah that ends the text is dropped; the rest without a
// line end is the last line.
std::vector<std::string> ReferenceLines(std::string_view bytes) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t at = 0; at < bytes.size();) {
    const size_t length = vorlix::LineEndLength(bytes, at);
    if (length == 0) {
      ++at;
      continue;
    }
    lines.emplace_back(vorlix::LogLineText(bytes.substr(start, at - start)));
    at += std::min(length, bytes.size() - at);
    start = at;
  }
  if (start < bytes.size()) {
    lines.emplace_back(vorlix::LogLineText(bytes.substr(start)));
  }
  return lines;
}

// The date and name fields of each download entry, one after the other.
using Downloads = std::vector<std::string>;

Downloads DownloadsOfLines(const std::vector<std::string>& lines) {
  Downloads downloads;
  for (const std::string& line : lines) {
    const vorlix::LogLineParts parts = vorlix::ExamineLogLine(line);
    if (parts.isDownload) {
      downloads.emplace_back(parts.dateField);
      downloads.emplace_back(parts.nameField);
    }
  }
  return downloads;
}

// The downloads of `bytes` the fast way, as the scan takes them: batches
// of `capacity` lines, and each line that the examiner stops at by the
// line rule.
Downloads DownloadsOfBatches(vorlix::ShortLinesExaminer examine,
                             std::string_view bytes, size_t capacity) {
  std::string padded(bytes);
  padded.append(vorlix::kShortLineReach, '\r');
  std::vector<vorlix::DownloadSpot> spots(capacity);
  Downloads downloads;
  size_t at = 0;
  while (at < bytes.size()) {
    size_t found = 0;
    size_t lines = 0;
    const size_t taken = examine(padded.data() + at,
                                 bytes.size() - at,
                                 spots.data(),
                                 capacity,
                                 found,
                                 lines);
    Check(taken <= bytes.size() - at && found <= capacity, "batch bounds");
    size_t linesTaken = 0;
    for (std::string_view rest = bytes.substr(at, taken); !rest.empty();
         rest.remove_prefix(vorlix::SplitLine(rest).consumed)) {
      ++linesTaken;
    }
    Check(lines == linesTaken && found <= lines, "lines examined");
    for (size_t i = 0; i < found; ++i) {
      const char* line = padded.data() + at + spots[i].lineAt;
      downloads.emplace_back(line + spots[i].dateAt, spots[i].dateSize);
      downloads.emplace_back(line + spots[i].nameAt, spots[i].nameSize);
    }
    if (taken == 0) {
      const std::string_view rest = bytes.substr(at);
      const vorlix::LineSplit split = vorlix::SplitLine(rest);
      const Downloads one = DownloadsOfLines(ReferenceLines(rest.substr(0, split.consumed)));
      downloads.insert(downloads.end(), one.begin(), one.end());
      at += split.consumed;
    }
    at += taken;
  }
  return downloads;
}

// Whether `text` holds no byte that would make a last line for CountLines.
bool NothingCounted(std::string_view text) {
  for (const char byte : text) {
    if (vorlix::CountsAsLastLine(byte)) {
      return false;
    }
  }
  return true;
}

// Whether the scan decides the same on two parts of a line: the day number
// of the date, the record, and the name that the exclusion test compares,
// each of the name behind the field's last "/" or "\\".
bool SameScanDecision(const vorlix::LogLineParts& a,
                      const vorlix::LogLineParts& b) {
  auto day = [](std::string_view field) {
    return vorlix::DateToDayNumber(vorlix::EntryDate(field).view());
  };
  const std::string_view nameA = vorlix::NameAfterPath(a.nameField);
  const std::string_view nameB = vorlix::NameAfterPath(b.nameField);
  char recordA[vorlix::kRecordSize];
  char recordB[vorlix::kRecordSize];
  vorlix::MakeDownloadRecord(nameA, recordA);
  vorlix::MakeDownloadRecord(nameB, recordB);
  return day(a.dateField) == day(b.dateField) &&
         std::string_view(recordA, sizeof recordA) ==
             std::string_view(recordB, sizeof recordB) &&
         vorlix::TrimSpacesAndNuls(nameA) == vorlix::TrimSpacesAndNuls(nameB);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string path = vorlix::fuzz::PrivateFolder() + "/lines";
  vorlix::fuzz::WriteFile(path, bytes);
  const std::vector<std::string> expected = ReferenceLines(bytes);

  // Whole lines through a small buffer, so that lines and CR LF pairs
  // cross its refills.
  {
    const vorlix::FileHandle handle = vorlix::OpenFileForReading(path);
    Check(handle != vorlix::kNoFile, "open");
    vorlix::LineReader reader;
    vorlix::StartLineReader(reader, handle, static_cast<int64_t>(size), 16);
    std::vector<std::string> lines;
    std::string_view line;
    while (lines.size() <= size && vorlix::ReadWholeLine(reader, line)) {
      lines.emplace_back(line);
    }
    vorlix::CloseFile(handle);
    Check(lines == expected, "whole lines follow the rule");
  }

  // Pieces of lines through a 16-byte buffer that never grows: they join
  // to the lines, no piece is longer than the buffer, and a stream of the
  // pieces decides as the examiner does on the whole line.
  {
    const vorlix::FileHandle handle = vorlix::OpenFileForReading(path);
    Check(handle != vorlix::kNoFile, "open");
    vorlix::LineReader reader;
    vorlix::StartLineReader(reader, handle, static_cast<int64_t>(size), 16);
    std::vector<std::string> lines;
    std::string joined;
    vorlix::LogLineStream stream;
    std::string_view piece;
    bool lineEnds = false;
    while (lines.size() <= size &&
           vorlix::ReadLinePiece(reader, piece, lineEnds)) {
      Check(piece.size() <= 16, "a piece fits the buffer");
      Check(reader.buffer.size() == 16 + vorlix::kLineReaderPadding,
            "the buffer never grows");
      joined.append(piece);
      stream.Add(piece);
      if (lineEnds) {
        const vorlix::LogLineParts whole = vorlix::ExamineLogLine(joined);
        const vorlix::LogLineParts streamed = stream.Finish();
        Check(whole.isDownload == streamed.isDownload, "streamed marker");
        Check(SameScanDecision(whole, streamed), "streamed fields");
        lines.push_back(joined);
        joined.clear();
        stream = vorlix::LogLineStream();
      }
    }
    vorlix::CloseFile(handle);
    Check(lines == expected, "line pieces join to the lines");
  }

  // ReadLine's pieces of 70 bytes, joined where a piece filled the buffer
  // without a CR. A 1Ah at the end of such a piece is dropped with it, so
  // the comparison holds for contents without the mark.
  if (bytes.find(vorlix::kEndMark) == std::string_view::npos) {
    const vorlix::FileHandle handle = vorlix::OpenFileForReading(path);
    std::string buffer(70, ' ');
    std::vector<std::string> lines;
    std::string joined;
    bool inLine = false;
    for (size_t calls = 0; calls <= size + 2; ++calls) {
      const std::string_view piece = vorlix::ReadLine(handle, buffer);
      const int16_t code = vorlix::LastFileError();
      if (code == vorlix::kFileEnd) {
        if (inLine) {
          lines.push_back(joined);
        }
        break;
      }
      joined.append(piece);
      inLine = true;
      if (code != vorlix::kFileBadLength) {
        lines.push_back(joined);
        joined.clear();
        inLine = false;
      }
    }
    vorlix::CloseFile(handle);
    // A line of exactly 70 bytes comes back as its bytes and then an empty
    // text, which joins to the same line.
    Check(lines == expected, "ReadLine pieces join to the lines");
  }

  {
    const Downloads downloads = DownloadsOfLines(expected);
    for (const size_t capacity : {size_t{1}, size_t{7}, size_t{1024}}) {
      for (const vorlix::NamedExaminer& examiner :
           vorlix::AvailableExaminers()) {
        Check(DownloadsOfBatches(examiner.examine, bytes, capacity) ==
                  downloads,
              "each examiner finds the downloads of the lines");
      }
    }
  }

  // Lines behind the count hold nothing that a scan could accept.
  std::string scratch(256, ' ');
  const int32_t count = vorlix::CountLines(path, scratch);
  Check(count >= 0, "a readable file has a count");
  for (size_t i = static_cast<size_t>(count); i < expected.size(); ++i) {
    Check(NothingCounted(expected[i]), "uncounted lines count for nothing");
  }

  // Text pieces through a 2-byte and a 5-byte buffer join to the lines
  // that the full buffer gives.
  {
    std::vector<std::string> full;
    const vorlix::FileHandle handle = vorlix::OpenFileForReading(path);
    vorlix::TextReader reader;
    vorlix::StartTextReader(reader, handle);
    for (size_t calls = 0; calls <= size + 1 && !reader.endOfData; ++calls) {
      full.push_back(vorlix::ReadTextLine(reader));
    }
    vorlix::CloseFile(handle);
    for (const size_t bufferSize : {size_t{2}, size_t{5}}) {
      std::vector<std::string> joined;
      const vorlix::FileHandle small = vorlix::OpenFileForReading(path);
      vorlix::TextReader pieces;
      vorlix::StartTextReader(pieces, small, bufferSize);
      for (size_t calls = 0; calls <= size + 1 && !pieces.endOfData; ++calls) {
        std::string line;
        std::string_view piece;
        bool lineEnds = false;
        while (!lineEnds) {
          vorlix::ReadTextPiece(pieces, piece, lineEnds);
          Check(piece.size() <= bufferSize, "a text piece fits the buffer");
          line.append(piece);
        }
        joined.push_back(line);
      }
      vorlix::CloseFile(small);
      Check(joined == full, "text pieces join to the text lines");
    }
  }

  // Text lines until the data end, never more than the file could hold.
  {
    const vorlix::FileHandle handle = vorlix::OpenFileForReading(path);
    vorlix::TextReader reader;
    vorlix::StartTextReader(reader, handle);
    size_t total = 0;
    for (size_t calls = 0; calls <= size + 1 && !reader.endOfData; ++calls) {
      total += vorlix::ReadTextLine(reader).size();
    }
    Check(reader.endOfData || size == 0, "text data end");
    Check(total <= size, "text lines come from the file");
    vorlix::CloseFile(handle);
  }
  return 0;
}
