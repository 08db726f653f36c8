// Helpers of the file services' tests: files written and read back by the
// C library rather than by the services under test, bytes shown so that a
// failure can be read, a child process for what must not touch the test
// process, and a fixture that gives each test a fresh directory.
#ifndef VORLIX_REFERENCE_FILE_TEST_UTIL_H_
#define VORLIX_REFERENCE_FILE_TEST_UTIL_H_

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "gtest/gtest.h"
#include "support/text/control_bytes.h"

namespace vorlix {

// Writes `bytes` as the whole of the file `path`.
inline void WriteFileBytes(const std::string& path, std::string_view bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr) << path;
  EXPECT_EQ(bytes.size(), std::fwrite(bytes.data(), 1, bytes.size(), file));
  EXPECT_EQ(0, std::fclose(file)) << path;
}

// Returns the bytes of the file `path`, with a failure when it cannot be read.
inline std::string FileBytes(const std::string& path) {
  std::string bytes;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    ADD_FAILURE() << "cannot open " << path;
    return bytes;
  }
  char block[4096];
  size_t got;
  while ((got = std::fread(block, 1, sizeof block, file)) > 0) {
    bytes.append(block, got);
  }
  std::fclose(file);
  return bytes;
}

// Returns whether anything, a dangling link included, stands at `path`.
inline bool PathExists(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0;
}

// Returns whether `fd` is an open descriptor of this process.
inline bool IsOpen(int fd) {
  return fcntl(fd, F_GETFD) != -1;
}

// Shows the bytes outside printable ASCII as escapes, so that a failing
// line can be read; the escapes of the reports, which no two texts share.
inline std::string Visible(std::string_view bytes) {
  return EscapeBytes(bytes, EscapedBytes::AllButPrintableAscii);
}

// Runs `body` in a child process and returns the values that it reported,
// or an empty list with a failure when the child did not finish normally.
inline std::vector<int32_t> RunInChild(
    const std::function<std::vector<int32_t>()>& body) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) {
    ADD_FAILURE() << "pipe failed";
    return {};
  }
  const pid_t child = fork();
  if (child == 0) {
    close(pipeFds[0]);
    const std::vector<int32_t> values = body();
    const char* bytes = reinterpret_cast<const char*>(values.data());
    size_t left = values.size() * sizeof(int32_t);
    while (left > 0) {
      const ssize_t put = write(pipeFds[1], bytes, left);
      if (put <= 0) {
        _exit(2);
      }
      bytes += put;
      left -= static_cast<size_t>(put);
    }
    _exit(0);
  }
  close(pipeFds[1]);
  std::string bytes;
  char block[256];
  ssize_t got;
  while ((got = read(pipeFds[0], block, sizeof block)) > 0) {
    bytes.append(block, static_cast<size_t>(got));
  }
  close(pipeFds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    ADD_FAILURE() << "child process failed, status " << status;
    return {};
  }
  std::vector<int32_t> values(bytes.size() / sizeof(int32_t));
  std::memcpy(values.data(), bytes.data(), values.size() * sizeof(int32_t));
  return values;
}

// A fresh directory for each test, removed with all it holds afterwards.
class FileServicesTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = (base != nullptr && *base != '\0') ? base : "/tmp";
    pattern += "/vorlix_files_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern.data()));
    tempDir = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(tempDir, ignored);
  }
  std::string Path(std::string_view name) const {
    return tempDir + "/" + std::string(name);
  }
  // Writes `bytes` to the file `name` in the temp directory; returns its path.
  std::string MakeFile(std::string_view name, std::string_view bytes) {
    const std::string path = Path(name);
    WriteFileBytes(path, bytes);
    return path;
  }
  std::string MakeDirectory(std::string_view name) {
    const std::string path = Path(name);
    EXPECT_EQ(0, mkdir(path.c_str(), 0777)) << path;
    return path;
  }

  std::string tempDir;
};

}  // namespace vorlix

#endif  // VORLIX_REFERENCE_FILE_TEST_UTIL_H_
