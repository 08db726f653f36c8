#include "support/process/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "reference/file_test_util.h"

namespace vorlix {
namespace {

// With standard descriptors closed, as "prog <&- >&- 2>&-" starts a
// program, a file opened after HoldClosedStandardStreams() never gets one
// of their numbers, and a write to one of them fails as on a closed one.
TEST(HoldClosedStandardStreams, NoFileTakesTheNumberOfAClosedStream) {
  const std::vector<std::vector<int>> kClosed = {
      {}, {0}, {1}, {2}, {0, 2}, {1, 2}, {0, 1, 2}};
  for (const std::vector<int>& closed : kClosed) {
    std::string label = "closed:";
    for (const int fd : closed) {
      label.append(" ").append(std::to_string(fd));
    }
    const std::vector<int32_t> values = RunInChild([&closed]() {
      std::string path = ::testing::TempDir() + "vorlix_streams_XXXXXX";
      const int made = mkstemp(path.data());
      close(made);
      for (const int fd : closed) {
        close(fd);
      }
      std::vector<int32_t> found;
      found.push_back(HoldClosedStandardStreams() ? 1 : 0);
      const int file = open(path.c_str(), O_RDWR);
      found.push_back(file);
      for (const int fd : closed) {
        errno = 0;
        found.push_back(static_cast<int32_t>(write(fd, "x", 1)));
        found.push_back(errno);
      }
      // An open standard input is the test's, which must not be waited on.
      char byte = 0;
      const bool inputClosed = !closed.empty() && closed[0] == 0;
      found.push_back(inputClosed ? static_cast<int32_t>(read(0, &byte, 1))
                                  : 0);
      unlink(path.c_str());
      return found;
    });
    ASSERT_EQ(closed.size() * 2 + 3, values.size()) << label;
    EXPECT_EQ(1, values[0]) << label;
    EXPECT_GE(values[1], 3) << label << ": the file took a stream's number";
    for (size_t i = 0; i < closed.size(); ++i) {
      EXPECT_EQ(-1, values[2 + 2 * i]) << label << ", write to " << closed[i];
      EXPECT_EQ(EBADF, values[3 + 2 * i])
          << label << ", write to " << closed[i];
    }
    EXPECT_EQ(0, values.back()) << label << ": a closed input reads empty";
  }
}

}  // namespace
}  // namespace vorlix
