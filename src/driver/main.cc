// The vorlix program: compiles the hot-files bulletin named by the
// configuration file given on the command line, or, after "--check",
// reports what a run of that configuration would do.
#include <string_view>

#include "driver/ansi_screen.h"
#include "driver/check.h"
#include "driver/run.h"
#include "support/standard_streams.h"

int main(int argc, char** argv) {
  // A closed standard stream stays closed for writing, but no file of the
  // run takes its number.
  vorlix::HoldClosedStandardStreams();
  if (argc >= 2 && std::string_view(argv[1]) == "--check") {
    return vorlix::CheckProgram(vorlix::CommandTail(argc - 1, argv + 1),
                                vorlix::LocalDate);
  }
  vorlix::AnsiScreen screen = vorlix::AnsiScreen::ForStandardOutput();
  vorlix::RunProgram(vorlix::CommandTail(argc, argv), screen,
                     vorlix::LocalDate);
}
