// The PC's text screen on an ANSI terminal: code page 437 as UTF-8, colour
// attributes (foreground in the low four bits, background high) as SGR.
#ifndef VORLIX_SUPPORT_TEXT_PC_TEXT_H_
#define VORLIX_SUPPORT_TEXT_PC_TEXT_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace vorlix {

// The SGR sequence that gives the terminal back its default colours.
inline constexpr std::string_view kResetColours = "\x1b[0m";

// Returns `byte` in UTF-8: "\xC4" gives "─", 00h-1Fh their glyphs ("\x01" "☺").
std::string_view Cp437ToUtf8(unsigned char byte);

// Returns the SGR sequence of `attribute`; 07h gives kResetColours.
std::string AttributeSequence(uint8_t attribute);

}  // namespace vorlix

#endif  // VORLIX_SUPPORT_TEXT_PC_TEXT_H_
