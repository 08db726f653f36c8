// Helpers shared by the fuzz targets: inputs as exact-size heap copies, so
// that a read past the end is caught, and a private folder per process.
#ifndef VORLIX_FUZZ_FUZZ_UTIL_H_
#define VORLIX_FUZZ_FUZZ_UTIL_H_

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace vorlix::fuzz {

// A copy of some bytes in a heap block of exactly their size.
class ExactBytes {
 public:
  ExactBytes(const uint8_t* data, size_t size)
      : bytes_(new char[size == 0 ? 1 : size]), size_(size) {
    if (size != 0) {
      std::memcpy(bytes_.get(), data, size);
    }
  }
  std::string_view view() const { return {bytes_.get(), size_}; }

 private:
  std::unique_ptr<char[]> bytes_;
  size_t size_;
};

// Stops the process so that the fuzzer reports the input, with a word on
// which property failed.
[[noreturn]] inline void Fail(const char* what) {
  std::fprintf(stderr, "property failed: %s\n", what);
  std::abort();
}

inline void Check(bool holds, const char* what) {
  if (!holds) {
    Fail(what);
  }
}

// Returns a folder of this process's own, made once.
inline const std::string& PrivateFolder() {
  static const std::string folder = [] {
    char pattern[] = "/tmp/vorlix_fuzz_XXXXXX";
    const char* made = mkdtemp(pattern);
    Check(made != nullptr, "mkdtemp");
    return std::string(made);
  }();
  return folder;
}

inline void WriteFile(const std::string& path, std::string_view bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  Check(file != nullptr, "open for writing");
  Check(std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size(),
        "write");
  Check(std::fclose(file) == 0, "close");
}

}  // namespace vorlix::fuzz

#endif  // VORLIX_FUZZ_FUZZ_UTIL_H_
