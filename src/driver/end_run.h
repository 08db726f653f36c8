// The end of a run: the outcome message on the screen and the exit code.
// This is the one place where the process ends.
#ifndef VORLIX_DRIVER_END_RUN_H_
#define VORLIX_DRIVER_END_RUN_H_

#include <string_view>

#include "driver/screen.h"
#include "settings/outcome.h"

namespace vorlix {

// Writes `message` at row 6 in light red; the cursor shows at row 7, column 1.
void DrawOutcome(Screen& screen, std::string_view message);

// Flushes the screen and ends the process with the low 8 bits of `code`.
[[noreturn]] void ExitProgram(Screen& screen, ExitCode code);

// Draws the outcome's message, flushes and ends with the outcome's code.
[[noreturn]] void EndRun(Screen& screen, const Outcome& outcome);

}  // namespace vorlix

#endif  // VORLIX_DRIVER_END_RUN_H_
