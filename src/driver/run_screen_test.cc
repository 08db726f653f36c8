#include "driver/run_screen.h"

#include <gtest/gtest.h>

#include <string>

#include "support/compress/decompress.h"

namespace vorlix {
namespace {

// The help's last line tells an operator which kind of build this is, as
// the build chose it: a package built without the libraries must not
// claim to read a night's .gz part.
TEST(HelpText, EndsWithWhetherThisBuildReadsCompressedLogs) {
  EXPECT_EQ(VORLIX_COMPRESSED != 0, CompressedLogsSupported());
  const std::string help = HelpText();
  const std::string reads =
      "\n\nThis build reads logs compressed with gzip, bzip2, xz and zstd.\n";
  const std::string readsNone =
      "\n\nThis build reads no compressed log: it was built without zlib, "
      "libbz2, liblzma and libzstd.\n";
  const std::string& expected = CompressedLogsSupported() ? reads : readsNone;
  ASSERT_GE(help.size(), expected.size());
  EXPECT_EQ(expected, help.substr(help.size() - expected.size()));
}

}  // namespace
}  // namespace vorlix
