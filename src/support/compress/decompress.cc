#include "support/compress/decompress.h"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
// For ZSTD_getFrameHeader, which tells the window a refused frame asks for.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <span>
#include <string>
#include <utility>

#include "support/compress/decoder_memory.h"
#include "support/memory/memory_ledger.h"
#include "support/posix/posix.h"

namespace vorlix {
namespace {

// Compressed bytes read at a time.
constexpr size_t kInputSize = size_t{64} << 10;

// What one call of a library's decoder did.
struct Step {
  size_t consumed = 0;
  size_t produced = 0;
  bool streamEnds = false;        // a gzip member, a bzip2 stream, a zstd frame
  const char* failure = nullptr;  // the library's reason
};

struct CodeReason {
  int code;
  const char* reason;
};

constexpr CodeReason kBzipReasons[] = {
    {BZ_DATA_ERROR, "data integrity error (BZ_DATA_ERROR)"},
    {BZ_DATA_ERROR_MAGIC, "not bzip2 data (BZ_DATA_ERROR_MAGIC)"},
    {BZ_MEM_ERROR, "out of memory (BZ_MEM_ERROR)"},
};

// The reasons in the words of liblzma's documentation of each code.
constexpr CodeReason kLzmaReasons[] = {
    {LZMA_DATA_ERROR, "compressed data is corrupt (LZMA_DATA_ERROR)"},
    {LZMA_FORMAT_ERROR, "file format not recognized (LZMA_FORMAT_ERROR)"},
    {LZMA_OPTIONS_ERROR, "unsupported options (LZMA_OPTIONS_ERROR)"},
    {LZMA_MEM_ERROR, "cannot allocate memory (LZMA_MEM_ERROR)"},
    {LZMA_MEMLIMIT_ERROR, "memory usage limit reached (LZMA_MEMLIMIT_ERROR)"},
    {LZMA_BUF_ERROR, "unexpected end of input (LZMA_BUF_ERROR)"},
};

const char* Reason(std::span<const CodeReason> reasons, int code) {
  for (const CodeReason& known : reasons) {
    if (known.code == code) {
      return known.reason;
    }
  }
  return "decoder failure";
}

// Returns `bytes` in mebibytes, rounded up: 67,174,456 gives 65.
std::string Mebibytes(uint64_t bytes) {
  return std::to_string((bytes + (uint64_t{1} << 20) - 1) >> 20) + " MiB";
}

std::string TooLargeReason(const std::string& needs, uint64_t most,
                           const std::string& recompress) {
  // Appended a piece at a time: g++ 12 takes a chain of + here for an
  // overlapping copy (a false -Wrestrict at -O3).
  std::string reason = "needs ";
  reason.append(needs);
  reason.append(" to decode, more than the ");
  reason.append(Mebibytes(most));
  reason.append(" a part may use; recompress it with ");
  reason.append(recompress);
  reason.append(" or lower");
  return reason;
}

// The reason for an xz stream that needs `needed` bytes to decode, more
// than kMostDecoderMemory, with the highest preset whose streams fit.
std::string XzTooLargeReason(uint64_t needed) {
  uint32_t preset = 9;
  while (preset > 0 &&
         lzma_easy_decoder_memusage(preset) > kMostDecoderMemory) {
    --preset;
  }
  return TooLargeReason(
      Mebibytes(needed), kMostDecoderMemory,
      std::string("xz -").append(std::to_string(preset)));
}

// The reason for a zstd frame whose header, `head`, asks for a window
// larger than the one taken.
std::string ZstdTooLargeReason(std::string_view head) {
  ZSTD_frameHeader header{};
  std::string needs = "a larger window";
  if (ZSTD_getFrameHeader(&header, head.data(), head.size()) == 0) {
    needs = "a ";
    needs.append(Mebibytes(header.windowSize));
    needs.append(" window");
  }
  return TooLargeReason(needs,
                        uint64_t{1} << kMostZstdWindowLog,
                        std::string("zstd --long=")
                            .append(std::to_string(kMostZstdWindowLog)));
}

// Points a zlib, libbz2 or liblzma stream at `in` and `out`, runs `code`
// and tells in `step` what it took and gave. Returns what `code` did.
template <typename Stream, typename Code>
// NOLINTNEXTLINE(readability-non-const-parameter): zlib and libbz2 take both
auto Run(Stream& stream, char* in, size_t available, char* out, size_t size,
         Step& step, Code code) {
  stream.next_in = reinterpret_cast<decltype(stream.next_in)>(in);
  stream.avail_in = static_cast<decltype(stream.avail_in)>(available);
  stream.next_out = reinterpret_cast<decltype(stream.next_out)>(out);
  stream.avail_out = static_cast<decltype(stream.avail_out)>(size);
  const auto result = code();
  step.consumed = available - stream.avail_in;
  step.produced = size - stream.avail_out;
  return result;
}

}  // namespace

struct Decompressor::State {
  LogFormat format = LogFormat::Plain;
  int fd = -1;
  int64_t inputLeft = 0;  // of `fd`, still to be read
  std::string input = std::string(kInputSize, '\0');
  size_t inAt = 0;   // first compressed byte not yet decoded
  size_t inEnd = 0;  // one past the last compressed byte read
  bool inputEnded = false;
  bool streamOpen = false;  // bytes of a stream were decoded, not its end
  bool restart = false;     // a gzip or bzip2 stream ended; more may follow
  bool done = false;
  bool failed = false;
  bool started = false;  // the decoder of `format` was set up once
  z_stream zlib{};
  bz_stream bzip{};
  lzma_stream lzma = LZMA_STREAM_INIT;
  ZSTD_DStream* zstd = nullptr;
  // The first bytes of the zstd frame being decoded, enough for its header.
  std::string zstdHead;
  bool zeroPadding = false;  // zero bytes seen behind a gzip member
  std::string failureText;   // a reason made up here, which Step points to
  MemoryLedger* ledger = nullptr;  // shared with the other decoders, or none
  uint64_t held = 0;               // of the ledger's bytes

  ~State() { EndAndGiveBack(); }

  void EndAndGiveBack() {
    EndDecoder();
    GiveBackMemory();
  }

  // Frees what the decoder of `format` took; StartStream sets up anew.
  void EndDecoder() {
    if (std::exchange(started, false)) {
      if (format == LogFormat::Gzip) {
        inflateEnd(&zlib);
      } else if (format == LogFormat::Bzip2) {
        BZ2_bzDecompressEnd(&bzip);
      } else if (format == LogFormat::Xz) {
        lzma_end(&lzma);
      }
    }
    ZSTD_freeDStream(zstd);
    zstd = nullptr;
  }

  void GiveBackMemory() {
    if (ledger != nullptr) {
      ledger->Release(held);
    }
    held = 0;
  }

  // Reads until the input holds the longest start of a stream that
  // StreamDecoderMemory looks at, or ends. Returns 0, or the error number
  // of a failed read.
  int FillStreamStart() {
    while (inEnd - inAt < kLongestStreamStart && !inputEnded) {
      const size_t before = inEnd - inAt;
      if (const int error = ReadInput()) {
        return error;
      }
      if (inEnd - inAt == before) {
        break;
      }
    }
    return 0;
  }

  // Holds the memory that the stream beginning at `inAt` declares, waiting
  // for the ledger, before its decoder takes it. A stream that needs more
  // than the one before waits holding nothing: a zstd decoder, which
  // keeps nothing from one frame to the next, is freed and set up anew.
  // Returns nullptr, or the reason the decoder could not be set up again.
  const char* HoldStreamMemory() {
    const uint64_t bytes = StreamDecoderMemory(
        format, std::string_view(input.data() + inAt, inEnd - inAt));
    if (bytes <= held) {
      return nullptr;
    }
    if (format == LogFormat::Zstd) {
      EndDecoder();
    }
    HoldMemory(bytes);
    return format == LogFormat::Zstd ? StartStream() : nullptr;
  }

  // Holds `bytes` where it holds less. An xz stream whose later block
  // takes a larger dictionary is told by lzma_memusage once liblzma took
  // it, and its wait holds the old dictionary.
  void HoldMemory(uint64_t bytes) {
    if (bytes <= held) {
      return;
    }
    GiveBackMemory();
    if (ledger != nullptr) {
      ledger->Acquire(bytes);
    }
    held = bytes;
  }

  // Sets up the decoder for the next stream, a new one the first time.
  // Returns nullptr, or the reason it could not.
  const char* StartStream() {
    const bool again = started;
    started = true;
    bool ok = false;
    switch (format) {
      case LogFormat::Gzip:
        // 16 + 15: a gzip wrapper and its check, the largest window.
        ok = (again ? inflateReset(&zlib) : inflateInit2(&zlib, 16 + 15)) ==
             Z_OK;
        break;
      case LogFormat::Bzip2:
        if (again) {
          BZ2_bzDecompressEnd(&bzip);
          bzip = bz_stream{};
        }
        started = ok = BZ2_bzDecompressInit(&bzip, 0, 0) == BZ_OK;
        break;
      case LogFormat::Xz:
        // One decoder reads every concatenated stream and their padding.
        started = ok =
            lzma_stream_decoder(&lzma, kMostDecoderMemory, LZMA_CONCATENATED) ==
            LZMA_OK;
        break;
      case LogFormat::Zstd:
        // One stream object reads frame after frame.
        zstd = ZSTD_createDStream();
        ok = zstd != nullptr &&
             ZSTD_isError(ZSTD_DCtx_setParameter(
                 zstd, ZSTD_d_windowLogMax, kMostZstdWindowLog)) == 0;
        break;
      case LogFormat::Plain:
        return "not a compressed format";
    }
    return ok ? nullptr : "cannot start the decoder";
  }

  Step Decode(char* out, size_t size) {
    Step step;
    char* const in = input.data() + inAt;
    const size_t available = inEnd - inAt;
    switch (format) {
      case LogFormat::Gzip: {
        const int code = Run(zlib, in, available, out, size, step, [this] {
          return inflate(&zlib, Z_NO_FLUSH);
        });
        step.streamEnds = code == Z_STREAM_END;
        if (code == Z_NEED_DICT) {
          step.failure = "needs a preset dictionary";
        } else if (code != Z_OK && code != Z_STREAM_END &&
                   code != Z_BUF_ERROR) {
          step.failure = zlib.msg != nullptr ? zlib.msg : "decoder failure";
        }
        break;
      }
      case LogFormat::Bzip2: {
        const int code = Run(bzip, in, available, out, size, step, [this] {
          return BZ2_bzDecompress(&bzip);
        });
        step.streamEnds = code == BZ_STREAM_END;
        if (code != BZ_OK && code != BZ_STREAM_END) {
          step.failure = Reason(kBzipReasons, code);
        }
        break;
      }
      case LogFormat::Xz: {
        const lzma_action action =
            inputEnded && available == 0 ? LZMA_FINISH : LZMA_RUN;
        const lzma_ret code = Run(lzma, in, available, out, size, step, [&] {
          return lzma_code(&lzma, action);
        });
        step.streamEnds = code == LZMA_STREAM_END;
        if (code == LZMA_MEMLIMIT_ERROR) {
          failureText = XzTooLargeReason(lzma_memusage(&lzma));
          step.failure = failureText.c_str();
        } else if (code != LZMA_OK && code != LZMA_STREAM_END &&
                   (code != LZMA_BUF_ERROR || action == LZMA_FINISH)) {
          step.failure = Reason(kLzmaReasons, code);
        }
        break;
      }
      case LogFormat::Zstd: {
        ZSTD_inBuffer from{in, available, 0};
        ZSTD_outBuffer to{out, size, 0};
        const size_t code = ZSTD_decompressStream(zstd, &to, &from);
        step.consumed = from.pos;
        step.produced = to.pos;
        if (ZSTD_getErrorCode(code) ==
            ZSTD_error_frameParameter_windowTooLarge) {
          // The decoder may have taken the header's first bytes before.
          std::string head = zstdHead;
          head.append(in,
                      std::min<size_t>(available, ZSTD_FRAMEHEADERSIZE_MAX));
          failureText = ZstdTooLargeReason(head);
          step.failure = failureText.c_str();
        } else if (ZSTD_isError(code) != 0) {
          step.failure = ZSTD_getErrorName(code);
        } else {
          step.streamEnds = code == 0;
          if (step.streamEnds) {
            zstdHead.clear();
          } else {  // never past the header's most bytes
            zstdHead.append(
                in,
                std::min<size_t>(from.pos,
                                 ZSTD_FRAMEHEADERSIZE_MAX - zstdHead.size()));
          }
        }
        break;
      }
      case LogFormat::Plain:
        step.failure = "not a compressed format";
        break;
    }
    return step;
  }

  // Moves the compressed bytes not yet decoded to the front and reads
  // behind them. Returns 0, or the error number of a failed read.
  int ReadInput() {
    std::memmove(input.data(), input.data() + inAt, inEnd - inAt);
    inEnd -= inAt;
    inAt = 0;
    const size_t room = input.size() - inEnd;
    const auto want = static_cast<size_t>(std::min<uint64_t>(inputLeft, room));
    const posix::Result<size_t> got =
        want == 0 ? posix::Result<size_t>{}
                  : posix::Read(fd, input.data() + inEnd, want);
    if (!got.ok()) {
      return got.error;
    }
    inEnd += got.value;
    inputLeft -= static_cast<int64_t>(got.value);
    if (got.value == 0 || inputLeft == 0) {
      inputEnded = true;
    }
    return 0;
  }
};

Decompressor::Decompressor() = default;
Decompressor::~Decompressor() = default;

bool CompressedLogsSupported() {
  return true;
}

bool Decompressor::Start(LogFormat format, int fd, std::string_view already,
                         int64_t inputLimit, MemoryLedger* ledger) {
  state_ = std::make_unique<State>();
  error_.clear();
  errorNumber_ = 0;
  State& state = *state_;
  state.format = format;
  state.ledger = ledger;
  state.fd = fd;
  state.inputLeft = inputLimit > 0 ? inputLimit : 0;
  state.inputEnded = state.inputLeft == 0;
  already = already.substr(0, state.input.size());
  std::copy(already.begin(), already.end(), state.input.begin());
  state.inEnd = already.size();
  const char* failure = state.StartStream();
  if (failure != nullptr) {
    Fail(failure, EIO);
  }
  return failure == nullptr;
}

int64_t Decompressor::Fail(std::string_view reason, int errorNumber) {
  error_ = std::string(FormatName(state_->format)) + ": ";
  error_.append(reason);
  state_->failed = true;
  state_->EndAndGiveBack();
  errorNumber_ = errorNumber;
  return -1;
}

int64_t Decompressor::Read(char* buffer, size_t size) {
  if (!state_ || state_->failed) {
    errorNumber_ = EIO;
    return -1;
  }
  State& state = *state_;
  // zlib and libbz2 count in 32 bits: at most 1 GB a call.
  size = std::min(size, size_t{1} << 30);
  auto failRead = [this](int err) { return Fail(posix::ErrorText(err), err); };
  while (!state.done) {
    if (state.inAt == state.inEnd && !state.inputEnded) {
      if (const int err = state.ReadInput()) {
        return failRead(err);
      }
    }
    const bool inputLeft = state.inAt < state.inEnd || !state.inputEnded;
    if (!state.streamOpen && !inputLeft && state.format != LogFormat::Xz) {
      state.done = true;  // the data ended between two streams
      break;
    }
    if (state.restart && state.format == LogFormat::Gzip) {
      // gzip takes zero bytes behind the last member as padding: the data
      // ends there, and anything behind them is no member.
      while (state.inAt < state.inEnd && state.input[state.inAt] == '\0') {
        ++state.inAt;
        state.zeroPadding = true;
      }
      if (state.zeroPadding) {
        if (state.inAt < state.inEnd) {
          return Fail("trailing garbage behind zero bytes", EIO);
        }
        continue;  // more input, or the end of the data
      }
    }
    if (state.restart) {
      state.restart = false;
      if (const char* failure = state.StartStream()) {
        return Fail(failure, EIO);
      }
    }
    if (!state.streamOpen) {
      if (const int err = state.FillStreamStart()) {
        return failRead(err);
      }
      if (const char* failure = state.HoldStreamMemory()) {
        return Fail(failure, EIO);
      }
    }
    const Step step = state.Decode(buffer, size);
    state.inAt += step.consumed;
    if (step.failure != nullptr) {
      return Fail(step.failure, EIO);
    }
    if (state.format == LogFormat::Xz) {
      state.HoldMemory(lzma_memusage(&state.lzma));
    }
    if (step.consumed > 0 || step.produced > 0) {
      state.streamOpen = true;
    }
    if (step.streamEnds) {
      state.streamOpen = false;
      state.done = state.format == LogFormat::Xz;
      state.restart =
          state.format == LogFormat::Gzip || state.format == LogFormat::Bzip2;
    }
    if (step.produced > 0) {
      return static_cast<int64_t>(step.produced);
    }
    if (step.consumed == 0 && !step.streamEnds) {
      if (state.inputEnded) {
        return Fail("unexpected end of input", EIO);
      }
      // A decoder that waits for more bytes.
      if (const int err = state.ReadInput()) {
        return failRead(err);
      }
    }
  }
  state.EndAndGiveBack();  // the memory goes to the decoders still waiting
  return 0;
}

}  // namespace vorlix
