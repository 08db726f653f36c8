// The vorlix program: compiles the hot-files bulletin named by the
// configuration file given on the command line, or, with "--check"
// (and "--json"), reports what a run of that configuration would do.

#include "driver/ansi_screen.h"
#include "driver/check/check.h"
#include "driver/run.h"
#include "driver/signals.h"
#include "support/process/standard_streams.h"

int main(int argc, char** argv) {
  // A closed standard stream stays closed for writing, but no file of the
  // run takes its number.
  vorlix::HoldClosedStandardStreams();
  // Reading the command line allocates: without memory for it the program
  // ends with its code and line, not with an abort.
  vorlix::InstallOutOfMemoryHandler();
  const vorlix::CommandLine command = vorlix::ReadCommandLine(argc, argv);
  // "--check" with a path, or with nothing, checks; with another option
  // it does what that option asks.
  if (command.check &&
      (command.request == vorlix::TailRequest::Configuration ||
       command.tail.empty())) {
    return vorlix::CheckProgram(command.tail, vorlix::LocalDate, command.json);
  }
  vorlix::AnsiScreen screen = vorlix::AnsiScreen::ForStandardOutput();
  vorlix::RunProgram(command, screen, vorlix::LocalDate);
}
