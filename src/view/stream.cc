#include "view/stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "support/file_services.h"
#include "view/html.h"

namespace vorlix {
namespace {

// The longest piece: a colour code, "@X0E".
constexpr size_t kLongestPiece = 4;

// Moves the bytes not yet taken to the front and reads behind them until
// a whole piece is there or the file ends.
void RefillPieceReader(PieceReader& reader) {
  char* data = reader.buffer.data();
  std::memmove(data, data + reader.begin, reader.end - reader.begin);
  reader.end -= reader.begin;
  reader.begin = 0;
  while (reader.end < kLongestPiece && !reader.dataEnds) {
    const int64_t got =
        ReadBytes(reader.handle, data + reader.end,
                  static_cast<int64_t>(reader.buffer.size() - reader.end));
    if (got < 0) {
      reader.error = LastFileError();
      reader.begin = reader.end = 0;  // nothing more is shown
    }
    reader.dataEnds = got <= 0;
    reader.end += got > 0 ? static_cast<size_t>(got) : 0;
  }
}

// Hands the text that `out` has grown to to `sink` once it holds a buffer's
// worth, or at all with `all`. Returns false when the sink failed.
bool Drain(std::string& out, bool all, const ViewSink& sink, ViewEnd& end) {
  if (out.size() >= kViewBufferSize || (all && !out.empty())) {
    end.writeError = sink(out);
    out.clear();
  }
  return end.writeError == 0;
}

// Copies all of `input` to an unnamed file in `folder`, made for this
// process alone, and returns that file at its start, or kNoFile with
// `end` telling why.
FileHandle Spool(FileHandle input, const std::string& folder, ViewEnd& end) {
  int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    // No unnamed files there: a private name, gone at once.
    std::string name = folder + "/.vorlix-view.XXXXXX";
    fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) {
      unlink(name.c_str());
    }
  }
  if (fd < 0 || fd > INT16_MAX) {
    end.spoolError = fd < 0 ? errno : EMFILE;
    if (fd >= 0) {
      close(fd);
    }
    return kNoFile;
  }
  const FileHandle spool = static_cast<FileHandle>(fd);
  std::string buffer(kViewBufferSize, '\0');
  while (true) {
    const int64_t got = ReadBytes(input, buffer.data(),
                                  static_cast<int64_t>(buffer.size()));
    if (got < 0) {
      end.readError = LastFileError();
      break;
    }
    WriteBytes(spool, {buffer.data(), static_cast<size_t>(got)});
    if (LastFileError() != kFileOk) {
      end.spoolError = LastSystemError();
      break;
    }
    if (got < static_cast<int64_t>(buffer.size())) {
      break;
    }
  }
  if (end.readError == 0 && end.spoolError == 0 && lseek(fd, 0, SEEK_SET) < 0) {
    end.spoolError = errno;
  }
  if (end.readError != 0 || end.spoolError != 0) {
    CloseFile(spool);
    return kNoFile;
  }
  return spool;
}

}  // namespace

void StartPieceReader(PieceReader& reader, FileHandle handle,
                      size_t bufferSize) {
  reader.handle = handle;
  reader.buffer.assign(bufferSize > kLongestPiece ? bufferSize : kLongestPiece,
                       '\0');
  reader.begin = reader.end = 0;
  reader.dataEnds = false;
  reader.error = 0;
}

Piece ReadPiece(PieceReader& reader) {
  if (reader.end - reader.begin < kLongestPiece && !reader.dataEnds) {
    RefillPieceReader(reader);
  }
  // With a whole piece at hand, or all that is left of the file, NextPiece
  // reads what it would read in the whole file.
  const std::string_view rest(reader.buffer.data() + reader.begin,
                              reader.end - reader.begin);
  size_t at = 0;
  const Piece piece = NextPiece(rest, at);
  reader.begin += at;
  return piece;
}

ViewEnd StreamView(FileHandle input, bool colour, const ViewSink& sink) {
  ViewEnd end;
  PieceReader reader;
  StartPieceReader(reader, input);
  TextView view;
  view.colour = colour;
  for (Piece piece = ReadPiece(reader); piece.kind != PieceEnd;
       piece = ReadPiece(reader)) {
    ViewPiece(view, piece);
    if (!Drain(view.out, false, sink, end)) {
      return end;
    }
  }
  end.readError = reader.error;
  if (end.readError == 0) {
    EndViewLine(view);
    Drain(view.out, true, sink, end);
  }
  return end;
}

ViewEnd StreamPage(FileHandle input, std::string_view title,
                   const std::string& spoolFolder, const ViewSink& sink) {
  ViewEnd end;
  FileHandle source = input;
  off_t start = lseek(input, 0, SEEK_CUR);
  if (start < 0) {
    source = Spool(input, spoolFolder, end);
    if (source == kNoFile) {
      return end;
    }
    start = 0;
  }
  PieceReader reader;
  StartPieceReader(reader, source);
  PageColours colours;
  for (Piece piece = ReadPiece(reader); piece.kind != PieceEnd;
       piece = ReadPiece(reader)) {
    MarkPageColour(colours, piece);
  }
  end.readError = reader.error;
  if (end.readError == 0 && lseek(source, start, SEEK_SET) < 0) {
    end.readError = kFileOtherError;
  }
  if (end.readError == 0) {
    StartPieceReader(reader, source);
    PageText text;
    text.out = PageHead(title, colours);
    for (Piece piece = ReadPiece(reader); piece.kind != PieceEnd;
         piece = ReadPiece(reader)) {
      PagePiece(text, piece);
      if (!Drain(text.out, false, sink, end)) {
        break;
      }
    }
    end.readError = reader.error;
    if (end.readError == 0 && end.writeError == 0) {
      EndPageLine(text);
      text.out.append(kPageEnd);
      Drain(text.out, true, sink, end);
    }
  }
  if (source != input) {
    CloseFile(source);
  }
  return end;
}

}  // namespace vorlix
