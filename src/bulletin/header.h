// The operator's header file, copied to the top of the bulletin: opened
// once and read through before the bulletin is begun, so that a header
// that cannot be read leaves the old bulletin alone; then copied through a
// buffer with the bulletin's line ends, up to its end-of-file mark.
//   "Hot files" LF "of the week" 1Ah  gives  "Hot files" CR LF "of the week" CR LF
#ifndef VORLIX_BULLETIN_HEADER_H_
#define VORLIX_BULLETIN_HEADER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "support/posix/descriptor.h"

namespace vorlix {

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
  // The bytes behind the last line end before copyEnd make a line of
  // their own, which gets a line end too: "A" LF "B" is two lines.
  bool lastLineOpen = false;
};

// How many bytes the header is read in at a time unless told otherwise.
inline constexpr size_t kHeaderBufferSize = size_t{64} << 10;

// Opens the header file `path` once, without waiting on a FIFO or a
// device, and reads it through for where its lines end: at the first 1Ah,
// and before that mark's line when the mark stands among spaces and NULs
// alone ("A" CR LF " " 1Ah " " gives the line "A" only), otherwise behind
// it ("A" CR LF 1Ah "XYZ" gives "A" and an empty line). A name that leads
// to no file (ENOENT, ENOTDIR) is NotFound, one that is no regular file
// NotRegular; any other failure to open or read it (EACCES, EMFILE, EIO)
// is Unreadable, with its error number.
HeaderFile OpenHeader(std::string_view path,
                      size_t bufferSize = kHeaderBufferSize);

// Opens the header file `path` once, as OpenHeader does, without reading
// it: the plan of a run opens it, and MeasureHeader reads it when the
// bulletin is begun.
HeaderFile OpenHeaderFile(std::string_view path);

// Reads the header that OpenHeaderFile opened through for where its lines
// end, as OpenHeader does; a failed read makes it Unreadable and closes it.
// Does nothing unless it is Open.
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

// Hands the header's lines, each followed by CR LF whatever line end it had
// in the file (CR LF, a lone CR or a lone LF), to `sink`, a buffer of at
// most 2 * bufferSize + 2 bytes at a time. Lines hold no CR and no LF.
// Does nothing unless the header is Open.
HeaderCopy CopyHeader(HeaderFile& header, const HeaderBytesSink& sink,
                      size_t bufferSize = kHeaderBufferSize);

}  // namespace vorlix

#endif  // VORLIX_BULLETIN_HEADER_H_
