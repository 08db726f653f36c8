#include "driver/run.h"

#include "bulletin/bulletin.h"
#include "driver/config.h"
#include "driver/end_run.h"
#include "driver/run_screen.h"
#include "scan/work_file.h"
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

Outcome RunStages(std::string_view path, Screen& screen, TodayFunction today) {
  const ConfigLines config = LoadConfigLines(path);
  screen.HideCursor();
  screen.ClearScreen();
  ShowRunScreen(screen);
  RunSettings settings;
  Outcome outcome = BuildRunSettings(config, settings);
  if (Ends(outcome)) {
    return outcome;
  }
  // Another run with the same work file waits here until this one has
  // read its records back.
  WorkFile work;
  outcome = work.Create(settings.workFileName);
  if (Ends(outcome)) {
    return outcome;
  }
  ScanResult scan;
  outcome = ScanDownloadLog(settings, today(), work, scan);
  if (Ends(outcome)) {
    work.Remove();
    return outcome;
  }
  const TallyResult tally = TallyDownloads(work.TakeHandle());
  outcome = WriteBulletin(settings, scan.runDate, scan.periodDays, tally);
  work.Remove();
  return outcome;
}

void RunProgram(std::string_view path, Screen& screen, TodayFunction today) {
  if (FileExists(path) != -1) {
    ShowUsage(screen);
    screen.ShowCursor();
    ExitProgram(screen, ExitSuccess);
  }
  EndRun(screen, RunStages(path, screen, today));
}

}  // namespace vorlix
