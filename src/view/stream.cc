#include "view/stream.h"

#include <fcntl.h>

#include <cstring>

#include "support/posix/posix.h"
#include "support/trust/private_file.h"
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
    const posix::Result<size_t> got =
        posix::Read(reader.fd, data + reader.end,
                    reader.buffer.size() - reader.end);
    if (!got.ok()) {
      reader.error = got.error;
      reader.begin = reader.end = 0;  // nothing more is shown
    }
    reader.dataEnds = !got.ok() || got.value == 0;
    reader.end += got.ok() ? got.value : 0;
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

// Copies all of `input` to a file without a name in `folder`, made for
// this process alone, and returns that file at its start, or no file with
// `end` telling why.
Descriptor Spool(int input, const std::string& folder, ViewEnd& end) {
  const posix::Result<Descriptor> place =
      posix::Open(folder, O_PATH | O_DIRECTORY);
  if (!place.ok()) {
    end.spoolError = place.error;
    return Descriptor();
  }
  const PrivateOpen made = MakePrivateFile(place.value.get(), ".vorlix-view");
  Descriptor spool(made.fd);
  if (!spool.valid()) {
    end.spoolError = made.error;
    return spool;
  }
  std::string buffer(kViewBufferSize, '\0');
  while (true) {
    const posix::Result<size_t> got =
        posix::Read(input, buffer.data(), buffer.size());
    if (!got.ok()) {
      end.readError = got.error;
      break;
    }
    if (got.value == 0) {
      break;
    }
    end.spoolError =
        posix::WriteAll(spool.get(), {buffer.data(), got.value}).error;
    if (end.spoolError != 0) {
      break;
    }
  }
  if (end.readError == 0 && end.spoolError == 0) {
    end.spoolError = posix::Seek(spool.get(), 0, SEEK_SET).error;
  }
  if (end.readError != 0 || end.spoolError != 0) {
    spool.Reset();
  }
  return spool;
}

}  // namespace

void StartPieceReader(PieceReader& reader, int fd, size_t bufferSize) {
  reader.fd = fd;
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

ViewEnd StreamView(int input, bool colour, const ViewSink& sink) {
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

ViewEnd StreamPage(int input, std::string_view title,
                   const std::string& spoolFolder, const ViewSink& sink) {
  ViewEnd end;
  Descriptor spool;
  int source = input;
  posix::Result<int64_t> start = posix::Seek(input, 0, SEEK_CUR);
  if (!start.ok()) {
    spool = Spool(input, spoolFolder, end);
    if (!spool.valid()) {
      return end;
    }
    source = spool.get();
    start.value = 0;
  }
  PieceReader reader;
  StartPieceReader(reader, source);
  PageColours colours;
  for (Piece piece = ReadPiece(reader); piece.kind != PieceEnd;
       piece = ReadPiece(reader)) {
    MarkPageColour(colours, piece);
  }
  end.readError = reader.error;
  if (end.readError == 0) {
    end.readError = posix::Seek(source, start.value, SEEK_SET).error;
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
  return end;
}

}  // namespace vorlix
