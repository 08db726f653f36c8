// The vorlix program: compiles the hot-files bulletin named by the
// configuration file given on the command line.
#include "driver/ansi_screen.h"
#include "driver/run.h"

int main(int argc, char** argv) {
  vorlix::AnsiScreen screen = vorlix::AnsiScreen::ForStandardOutput();
  vorlix::RunProgram(vorlix::CommandTail(argc, argv), screen,
                     vorlix::LocalDate);
}
