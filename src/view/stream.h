// Bulletins viewed a buffer at a time, so any size shows in bounded memory:
// pieces read from a file, and the views and page written as they are made.
#ifndef VORLIX_VIEW_STREAM_H_
#define VORLIX_VIEW_STREAM_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "view/view.h"

namespace vorlix {

// How many bytes a view reads at a time unless told otherwise.
inline constexpr size_t kViewBufferSize = size_t{64} << 10;

// Reads the pieces of a file as NextPiece reads them from the whole file.
struct PieceReader {
  int fd = -1;
  std::string buffer;
  size_t begin = 0;       // the first byte not yet taken
  size_t end = 0;         // behind the last byte read
  bool dataEnds = false;  // the end of the file has been read
  int error = 0;          // the error number of a failed read, or 0
};
// Reads `fd` from its position through `bufferSize` bytes (at least 4).
void StartPieceReader(PieceReader& reader, int fd,
                      size_t bufferSize = kViewBufferSize);
// Returns the next piece: PieceEnd at the end of the file, at a 1Ah mark,
// and after a failed read, which sets `error`.
Piece ReadPiece(PieceReader& reader);

// Takes the next bytes of a view; returns 0, or the system's error number
// when they could not be written, which ends the view.
using ViewSink = std::function<int(std::string_view bytes)>;

// How a view of a file ended.
struct ViewEnd {
  int readError = 0;      // the error number of a failed read, or 0
  int writeError = 0;     // what the sink returned, or 0
  int spoolError = 0;     // the system's error number of a failed copy of
                          // an input that cannot seek, or 0
};

// Writes ViewBulletin of `input`, from its position, to `sink` by buffers.
ViewEnd StreamView(int input, bool colour, const ViewSink& sink);

// Writes BulletinPage of `input` to `sink`, reading it twice from its position
// (colours, then text); an input that cannot seek, such as a pipe, is first
// copied to an unnamed file in `spoolFolder`.
ViewEnd StreamPage(int input, std::string_view title,
                   const std::string& spoolFolder, const ViewSink& sink);

}  // namespace vorlix

#endif  // VORLIX_VIEW_STREAM_H_
