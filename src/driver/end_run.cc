/*
 * Puts the outcome message on the screen and then ends the process. Drawing has to come first,
 * because ExitProgram does not return and its flush is the last one before the exit.
 */
#include "driver/end_run.h"

#include <cstdlib>

namespace vorlix {
namespace {

constexpr int16_t kOutcomeRow = 6;
constexpr int16_t kPromptRow = 7;
constexpr uint8_t kLightRed = 0x0C;

}  // namespace

void DrawOutcome(Screen& screen, std::string_view message) {
  screen.PrintAt(message, kOutcomeRow, 1, kLightRed);
  screen.MoveCursor(kPromptRow, 1);
  screen.ShowCursor();
}

void ExitProgram(Screen& screen, ExitCode code) {
  screen.Flush();  // std::exit skips the destructors of locals
  std::exit(code & 0xFF);
}

void EndRun(Screen& screen, const Outcome& outcome) {
  DrawOutcome(screen, outcome.message);
  ExitProgram(screen, outcome.code);
}

}  // namespace vorlix
