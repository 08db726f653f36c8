#include "driver/run.h"

#include "bulletin/bulletin.h"
#include "driver/config.h"
#include "driver/end_run.h"
#include "driver/run_screen.h"
#include "support/file_services.h"
#include "tally/tally.h"

namespace vorlix {

std::string CommandTail(int argc, char** argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) {
      tail.push_back(' ');
    }
    tail.append(argv[i]);
  }
  const size_t start = tail.find_first_not_of(" \t");
  return start == std::string::npos ? std::string() : tail.substr(start);
}

void RunProgram(std::string_view path, Screen& screen, TodayFunction today) {
  if (FileExists(path) != -1) {
    ShowUsage(screen);
    screen.ShowCursor();
    ExitProgram(screen, ExitSuccess);
  }
  const ConfigLines config = LoadConfigLines(path);
  screen.HideCursor();
  screen.ClearScreen();
  ShowRunScreen(screen);
  const RunSettings settings = BuildRunSettings(config, screen);
  const ScanResult scan = ScanDownloadLog(settings, today(), screen);
  const TallyResult tally = TallyDownloads(scan.workFile);
  WriteBulletin(settings, scan, tally, screen);
}

}  // namespace vorlix
