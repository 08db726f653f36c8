// The 16 colours of the PC's text screen as red, green and blue, for views
// that draw the colours themselves rather than name them to a terminal.
#ifndef VORLIX_VIEW_PALETTE_H_
#define VORLIX_VIEW_PALETTE_H_

#include <cstdint>

namespace vorlix {

// The VGA text-mode palette (the colours of CGA and of EGA's default), as
// 0xRRGGBB, indexed by the colour number of a nibble of an attribute: the
// same numbering, blue-green-red, that AttributeSequence gives the terminal
// as SGR colours, so that colour 6 (SGR 33) is brown and colour 14 (SGR 93)
// yellow. The dark colours are 0x00 and 0xAA of each primary, the bright
// ones 0x55 and 0xFF; brown alone has its green at 0x55.
inline constexpr uint32_t kPcColours[16] = {
    0x000000,  // 0 black
    0x0000AA,  // 1 blue
    0x00AA00,  // 2 green
    0x00AAAA,  // 3 cyan
    0xAA0000,  // 4 red
    0xAA00AA,  // 5 magenta
    0xAA5500,  // 6 brown
    0xAAAAAA,  // 7 light grey
    0x555555,  // 8 dark grey
    0x5555FF,  // 9 light blue
    0x55FF55,  // A light green
    0x55FFFF,  // B light cyan
    0xFF5555,  // C light red
    0xFF55FF,  // D light magenta
    0xFFFF55,  // E yellow
    0xFFFFFF,  // F white
};

}  // namespace vorlix

#endif  // VORLIX_VIEW_PALETTE_H_
