// What a run shows before its outcome: title, underline and progress, or usage.
#ifndef VORLIX_DRIVER_RUN_SCREEN_H_
#define VORLIX_DRIVER_RUN_SCREEN_H_

#include <string>
#include <string_view>

#include "driver/screen.h"
#include "support/version.h"

namespace vorlix {

inline constexpr std::string_view kTitle = kVersionTitle;
inline constexpr std::string_view kProgressLine =
    "Compiling HOTFILES bulletin .....";

// Writes the title at row 1, as many C4h at row 2, the progress at row 4.
void ShowRunScreen(Screen& screen);

// Returns the usage text's fourteen lines, LF-ended (a terminal gets CR LF).
std::string UsageText();

// Returns the text of "--help", its lines ended as UsageText ends them.
std::string HelpText();

// Writes the help text to standard output, lines ended as WriteLine does.
void ShowHelp();

// Clears the screen and writes the usage text to standard output.
void ShowUsage(Screen& screen);

// Writes `text` to stdout with CR LF on a terminal, LF into a file or pipe.
void WriteLine(std::string_view text);

// Writes all of `bytes` to standard output, or as much as a reader takes.
void WriteOut(std::string_view bytes);

// Closes stdout; returns the first failed write's or the close's error number, or 0.
int CloseStandardOutput();

// Returns "vorlix: standard output: " and the words of `error`, no line end.
std::string StandardOutputLine(int error);

// Writes `text` and LF to standard error, in one write.
void WriteErrorLine(std::string_view text);

}  // namespace vorlix

#endif  // VORLIX_DRIVER_RUN_SCREEN_H_
