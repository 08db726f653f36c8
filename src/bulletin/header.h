// The operator's header atop the bulletin: read through once before the
// bulletin begins (a bad header spares the old one), then copied with CR LF:
//   "Hot files" LF "of the week" 1Ah  gives  "Hot files" CR LF "of the week" CR LF
#ifndef VORLIX_BULLETIN_HEADER_H_
#define VORLIX_BULLETIN_HEADER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "support/posix/descriptor.h"

namespace vorlix {

// The screen's words for the outcomes made here.
inline constexpr std::string_view kHeaderReadFailedMessage =
    "ERROR - HEADER FILE could not be read.";

// What OpenHeader found at the header's path.
enum class HeaderState : uint8_t {
  Open,        // a regular file, open and read through once
  NotFound,    // no file of that name: the bulletin has no header lines
  NotRegular,  // a FIFO, a device or a folder: no lines, as with no file
  Unreadable,  // a file that could not be opened or read
};

// The header file of a run, and what of it the bulletin takes.
struct HeaderFile {
  Descriptor file;  // open for reading while state is Open
  HeaderState state = HeaderState::NotFound;
  int systemError = 0;  // the reason of Unreadable (and of NotFound)
  int64_t copyEnd = 0;  // bytes from the start that make the header lines
  // Bytes after the last line end make a line too: "A" LF "B" is two lines.
  bool lastLineOpen = false;
};

// The header's read size unless told otherwise.
inline constexpr size_t kHeaderBufferSize = size_t{64} << 10;

// Opens `path` once, never waiting on a FIFO or device, and finds where its
// lines end: at the first 1Ah, or before its line if only spaces and NULs
// share it ("A" CR LF " " 1Ah gives "A"). ENOENT and ENOTDIR are NotFound,
// no regular file NotRegular, other errors (EACCES, EIO) Unreadable.
HeaderFile OpenHeader(std::string_view path,
                      size_t bufferSize = kHeaderBufferSize);

// Opens `path` as OpenHeader does, unread; MeasureHeader reads it later.
HeaderFile OpenHeaderFile(std::string_view path);

// Reads an Open header as OpenHeader does; a failed read closes it Unreadable.
void MeasureHeader(HeaderFile& header, size_t bufferSize = kHeaderBufferSize);

// Closes the header's file, if open.
void CloseHeader(HeaderFile& header);

// Takes the next bytes of the copy; returns false to stop it.
using HeaderBytesSink = std::function<bool(std::string_view bytes)>;

// How CopyHeader ended.
enum class HeaderCopy : uint8_t {
  Copied,      // every line went to the sink; also when there is no file
  ReadFailed,  // a read failed: state Unreadable, with systemError
  Stopped,     // the sink returned false
};

// Hands an Open header's lines to `sink`, each ended CR LF whatever its end
// (CR LF, CR, LF), at most 2 * bufferSize + 2 bytes at a time.
HeaderCopy CopyHeader(HeaderFile& header, const HeaderBytesSink& sink,
                      size_t bufferSize = kHeaderBufferSize);

}  // namespace vorlix

#endif  // VORLIX_BULLETIN_HEADER_H_
