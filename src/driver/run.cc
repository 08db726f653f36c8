#include "driver/run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "bulletin/bulletin.h"
#include "driver/config.h"
#include "driver/end_run.h"
#include "driver/run_plan.h"
#include "driver/run_screen.h"
#include "driver/signals.h"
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

TailRequest ReadTailRequest(std::string_view tail) {
  if (tail.empty() || tail == "-h" || tail == "--help" || tail == "-?" ||
      tail == "/?") {
    return TailRequest::Usage;
  }
  return tail == "--version" ? TailRequest::Version
                             : TailRequest::Configuration;
}

std::string DiagnosticLine(const Outcome& outcome) {
  std::string line = "vorlix: ";
  line.append(outcome.message);
  if (!outcome.path.empty()) {
    line += " (" + outcome.path + ": ";
    if (!outcome.reason.empty()) {
      line.append(outcome.reason);
    } else {
      line += std::strerror(outcome.systemError);
    }
    line += ")";
  }
  return line;
}

std::string MissingFileReason(std::string_view path) {
  const std::string name(path);
  struct stat info;
  if (stat(name.c_str(), &info) != 0) {
    return std::strerror(errno);
  }
  return S_ISDIR(info.st_mode) ? std::strerror(EISDIR)
                               : std::string(kNotRegularReason);
}

Outcome RunStages(std::string_view path, Screen& screen, TodayFunction today) {
  screen.HideCursor();
  screen.ClearScreen();
  ShowRunScreen(screen);
  screen.Flush();  // the run screen shows while the run goes on
  RunPlan plan;
  Outcome outcome = PlanRun(path, plan);
  if (Ends(outcome)) {
    return outcome;
  }
  const RunSettings& settings = plan.settings;
  NameRunFiles(settings.workFileName, settings.bulletinPath);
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
  MarkBulletinBegun();
  outcome = WriteBulletin(settings, scan.runDate, scan.periodDays, tally);
  work.Remove();
  return outcome;
}

void RunProgram(std::string_view tail, Screen& screen, TodayFunction today) {
  InstallRunSignals(screen.Shown() ? STDOUT_FILENO : -1);
  switch (ReadTailRequest(tail)) {
    case TailRequest::Usage:
      ShowUsage(screen);
      screen.ShowCursor();
      ExitProgram(screen, ExitSuccess);
    case TailRequest::Version:
      WriteLine(kTitle);
      ExitProgram(screen, ExitSuccess);
    case TailRequest::Configuration:
      break;
  }
  if (FileExists(tail) != -1) {
    ShowUsage(screen);
    screen.ShowCursor();
    screen.Flush();
    WriteErrorLine("vorlix: " + std::string(tail) + ": " +
                   MissingFileReason(tail));
    ExitProgram(screen, ExitCannotRead);
  }
  const Outcome outcome = RunStages(tail, screen, today);
  if (!screen.Shown() && outcome.code != ExitSuccess) {
    WriteErrorLine(DiagnosticLine(outcome));
  }
  EndRun(screen, outcome);
}

}  // namespace vorlix
