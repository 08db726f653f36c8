// The PC's text screen on an ANSI terminal: code page 437 bytes as the
// matching Unicode characters in UTF-8, and colour attributes (foreground in
// the low four bits, background in the high four, of the 16 PC colours) as
// SGR escape sequences.
#ifndef VORLIX_SUPPORT_PC_TEXT_H_
#define VORLIX_SUPPORT_PC_TEXT_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace vorlix {

// The SGR sequence that gives the terminal back its default colours.
inline constexpr std::string_view kResetColours = "\x1b[0m";

// Returns the UTF-8 form of the code page 437 byte `byte`: "\xC4" gives
// "─", and the control bytes 00h to 1Fh give their glyphs ("\x01" is "☺").
std::string_view Cp437ToUtf8(unsigned char byte);

// Returns the SGR escape sequence that selects `attribute`'s colours;
// 07h, light grey on black, is kResetColours, the terminal's default colours.
std::string AttributeSequence(uint8_t attribute);

}  // namespace vorlix

#endif  // VORLIX_SUPPORT_PC_TEXT_H_
