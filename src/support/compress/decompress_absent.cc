// The decompressor of a build without the compression libraries: every
// compressed file is refused with a reason that says so.
#include <cerrno>

#include "support/compress/decompress.h"

namespace vorlix {

struct Decompressor::State {};

Decompressor::Decompressor() = default;
Decompressor::~Decompressor() = default;

bool CompressedLogsSupported() {
  return false;
}

bool Decompressor::Start(LogFormat, int, std::string_view, int64_t,
                         MemoryLedger*) {
  Read(nullptr, 0);  // records the reason
  return false;
}

int64_t Decompressor::Read(char*, size_t) {
  error_ = kNoCompressionReason;
  errorNumber_ = EIO;
  return -1;
}

}  // namespace vorlix
