// The check against the run it foretells: for every fixture and for one
// configuration per exit code, `vorlix --check` (its last line and its
// JSON outcome) must name the exit code, message, file and reason that a
// real run of the same configuration then ends with on standard error, and
// must leave the folder as it found it.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "run_util.h"
#include "settings/outcome.h"
#include "support/compress/decompress.h"
#include "bulletin/bulletin.h"

namespace vorlix {
namespace {

using testing::Trimmed;
using testing::FindPython;

using testing::ReadFileBytes;
using testing::StartOptions;
using testing::TempDir;
using testing::WriteFileBytes;

const std::string kDataDir = std::string(VORLIX_TEST_DIR) + "/data/";
const std::string kCompareScript =
    std::string(VORLIX_TEST_DIR) + "/check_json_compare.py";



// Every path below `dir`, with its size, in order: what the check must
// leave as it was.
std::vector<std::string> Listing(const std::string& dir) {
  std::vector<std::string> found;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(dir)) {
    std::string line = entry.path().string();
    if (entry.is_regular_file()) {
      // A piece at a time: g++ 12 at -O3 takes a joined temporary for
      // an overlapping copy (-Wrestrict).
      line += ' ';
      line += std::to_string(entry.file_size());
    }
    found.push_back(line);
  }
  std::sort(found.begin(), found.end());
  return found;
}

testing::ProgramResult Run(const TempDir& dir,
                           const std::vector<std::string>& args,
                           const std::string& date,
                           const StartOptions& options) {
  testing::RunningProgram program = testing::StartProgramFile(
      dir.path(), testing::VorlixCommand(args, date), options);
  return testing::WaitForProgram(program, 300);
}

// Runs the check of run.cfg in `dir`, as text and as JSON, then the run,
// all with `options`, and compares what the check foretold with how the
// run ended: exit code `code`. Returns false when the child could not be
// set up as `options` ask (exit code 122).
bool ExpectCheckForetellsRun(const TempDir& dir, const std::string& date,
                             const StartOptions& options, int code,
                             const std::string& python) {
  const std::vector<std::string> before = Listing(dir.path());
  const testing::ProgramResult text =
      Run(dir, {"--check", "run.cfg"}, date, options);
  const testing::ProgramResult json =
      Run(dir, {"--check", "--json", "run.cfg"}, date, options);
  if (options.noUnnamedFiles && text.exitCode == 122) {
    return false;
  }
  EXPECT_EQ(before, Listing(dir.path())) << "the check left the folder changed";
  const testing::ProgramResult run = Run(dir, {"run.cfg"}, date, options);

  EXPECT_EQ(code, run.exitCode) << run.output;
  EXPECT_EQ(run.exitCode, text.exitCode) << text.output;
  EXPECT_EQ(run.exitCode, json.exitCode) << json.output;
  EXPECT_EQ("", text.standardError);
  EXPECT_EQ("", json.standardError);
  const std::string report = Trimmed(text.standardOutput);
  const std::string last = report.substr(report.rfind('\n') + 1);
  const std::string foretold =
      "a run would end with exit code " + std::to_string(run.exitCode) + ": ";
  EXPECT_EQ(foretold, last.substr(0, foretold.size())) << report;
  const std::string message = last.substr(std::min(foretold.size(), last.size()));
  if (run.exitCode == ExitSuccess) {
    EXPECT_EQ("", run.standardError);
    EXPECT_EQ(kSuccessMessage, message);
  } else {
    EXPECT_EQ("vorlix: " + message,
              run.standardError.substr(0, message.size() + 8))
        << run.standardError;
  }
  // The JSON outcome's code, message, file and reason against the run's
  // line, field by field.
  TempDir reports;
  WriteFileBytes(reports.File("text"), text.standardOutput);
  WriteFileBytes(reports.File("json"), json.standardOutput);
  WriteFileBytes(reports.File("diagnostic"), run.standardError);
  const testing::ProgramResult compared = testing::RunProgramFile(
      reports.path(),
      {python, kCompareScript, reports.File("text"), reports.File("json"),
       reports.File("diagnostic"), dir.path()});
  EXPECT_EQ(0, compared.exitCode) << compared.output << "\n"
                                  << text.standardOutput
                                  << json.standardOutput << run.standardError;
  return true;
}

// Whether the fixture folder `folder` holds a compressed part of a log.
bool HoldsCompressedPart(const std::string& folder) {
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string ext = entry.path().extension().string();
    if (ext == ".gz" || ext == ".bz2" || ext == ".xz" || ext == ".zst") {
      return true;
    }
  }
  return false;
}

TEST(CheckForetellsRun, EveryFixture) {
  const std::string python = FindPython();
  if (python.empty()) {
    GTEST_SKIP() << "no python3 on PATH to read the JSON report";
  }
  std::vector<std::string> fixtures;
  for (const auto& entry : std::filesystem::directory_iterator(kDataDir)) {
    // A fixture whose log is made by its test (too large for the tree)
    // has no download.log here.
    if (std::filesystem::exists(entry.path() / "run.cfg") &&
        std::filesystem::exists(entry.path() / "date") &&
        std::filesystem::exists(entry.path() / "download.log")) {
      fixtures.push_back(entry.path().filename().string());
    }
  }
  std::sort(fixtures.begin(), fixtures.end());
  ASSERT_FALSE(fixtures.empty()) << kDataDir;
  for (const std::string& name : fixtures) {
    SCOPED_TRACE(name);
    if (!CompressedLogsSupported() && HoldsCompressedPart(kDataDir + name)) {
      std::cout << "[  SKIPPED ] " << name << ": " << kNoCompressionReason
                << "\n";
      continue;
    }
    TempDir dir;
    testing::CopyFolder(kDataDir + name, dir.path());
    const std::string date = Trimmed(ReadFileBytes(dir.File("date")));
    ExpectCheckForetellsRun(dir, date, {}, ExitSuccess, python);
  }
}

// One configuration per way a run ends, on the worked example's log and a
// header of 40,000 bytes: a file-size limit of 16 KiB stops the bulletin
// as a full disk would, and leaves room for the reports.
TEST(CheckForetellsRun, EveryExitCode) {
  const std::string python = FindPython();
  if (python.empty()) {
    GTEST_SKIP() << "no python3 on PATH to read the JSON report";
  }
  struct Case {
    const char* label;
    std::string config;
    std::string date;
    int code;
    long fileSizeLimit = -1;
    bool noUnnamedFiles = false;
  };
  const std::string kDate = "1994-12-21";
  const std::vector<Case> kCases = {
      {"success", testing::ConfigBytes("download.log", "HOTFILES.BBS",
                                       "header.txt"),
       kDate, ExitSuccess},
      {"empty line 3", testing::ConfigBytes("", "HOTFILES.BBS", "header.txt"),
       kDate, 1},
      {"empty line 5", testing::ConfigBytes("download.log", "HOTFILES.BBS", ""),
       kDate, 2},
      {"nothing in the window",
       testing::ConfigBytes("download.log", "HOTFILES.BBS", "header.txt"),
       "1996-06-01", 3},
      {"bulletin past the file-size limit",
       testing::ConfigBytes("download.log", "HOTFILES.BBS", "header.txt"),
       kDate, ExitWriteFailed, 16384},
      {"no log file",
       testing::ConfigBytes("missing.log", "HOTFILES.BBS", "header.txt"),
       kDate, ExitCannotRead},
      {"log that is a folder",
       testing::ConfigBytes("logs", "HOTFILES.BBS", "header.txt"), kDate,
       ExitCannotRead},
      // Where the file system has no files without a name, the check
      // writes the run's temporary file and removes it.
      {"past the limit, no nameless files",
       testing::ConfigBytes("download.log", "HOTFILES.BBS", "header.txt"),
       kDate, ExitWriteFailed, 16384, true},
      {"success, no nameless files",
       testing::ConfigBytes("download.log", "HOTFILES.BBS", "header.txt"),
       kDate, ExitSuccess, -1, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    testing::CopyFolder(kDataDir + "worked_example", dir.path());
    ASSERT_EQ(0, mkdir(dir.File("logs").c_str(), 0755));
    WriteFileBytes(dir.File("run.cfg"), c.config);
    std::string header;
    while (header.size() < 40000) {
      header += "Hot files of the week, counted from the download log\r\n";
    }
    WriteFileBytes(dir.File("header.txt"), header);
    StartOptions options;
    options.fileSizeLimit = c.fileSizeLimit;
    options.noUnnamedFiles = c.noUnnamedFiles;
    if (!ExpectCheckForetellsRun(dir, c.date, options, c.code, python)) {
      // The filter that refuses them cannot be set up (under an emulator).
      std::cout << "[  SKIPPED ] " << c.label
                << ": files without a name cannot be refused here\n";
    }
  }
}

// A bulletin's folder on a file system with no room left: the check
// writes the bulletin and finds the disk full, as the run does.
TEST(CheckForetellsRun, FullDisk) {
  const std::string python = FindPython();
  if (python.empty()) {
    GTEST_SKIP() << "no python3 on PATH to read the JSON report";
  }
  if (geteuid() != 0) {
    GTEST_SKIP() << "mounting a small tmpfs needs root";
  }
  TempDir dir;
  testing::CopyFolder(kDataDir + "worked_example", dir.path());
  const std::string full = dir.File("full");
  ASSERT_EQ(0, mkdir(full.c_str(), 0755));
  if (mount("tmpfs", full.c_str(), "tmpfs", 0, "size=64k,mode=0755") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs on " << full << ": "
                 << std::strerror(errno);
  }
  {
    // Filled to the last byte.
    FILE* filler = std::fopen((full + "/filler").c_str(), "wb");
    ASSERT_NE(nullptr, filler);
    const std::string block(4096, 'F');
    while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() &&
           std::fflush(filler) == 0) {
    }
    while (std::fwrite(block.data(), 1, 1, filler) == 1 &&
           std::fflush(filler) == 0) {
    }
    std::fclose(filler);
  }
  WriteFileBytes(dir.File("run.cfg"),
                 testing::ConfigBytes("download.log", "full/HOTFILES.BBS",
                                      "header.txt"));
  ExpectCheckForetellsRun(dir, "1994-12-21", {}, ExitWriteFailed, python);
  if (umount(full.c_str()) != 0) {
    ADD_FAILURE() << "cannot unmount " << full << ": " << std::strerror(errno);
    umount2(full.c_str(), MNT_DETACH);
  }
}

}  // namespace
}  // namespace vorlix
