#include "support/text/pc_text.h"

#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

namespace vorlix {

namespace {

// Code page 437 as UTF-8, indexed by the byte. 00h shows as a blank cell, and
// the other control bytes as the glyphs the PC displays for them, so that no
// byte of a text can reach the terminal as a control character.
constexpr std::string_view kCp437[] = {
    "\x20",          // 00h U+0020
    "\xE2\x98\xBA",  // 01h U+263A
    "\xE2\x98\xBB",  // 02h U+263B
    "\xE2\x99\xA5",  // 03h U+2665
    "\xE2\x99\xA6",  // 04h U+2666
    "\xE2\x99\xA3",  // 05h U+2663
    "\xE2\x99\xA0",  // 06h U+2660
    "\xE2\x80\xA2",  // 07h U+2022
    "\xE2\x97\x98",  // 08h U+25D8
    "\xE2\x97\x8B",  // 09h U+25CB
    "\xE2\x97\x99",  // 0Ah U+25D9
    "\xE2\x99\x82",  // 0Bh U+2642
    "\xE2\x99\x80",  // 0Ch U+2640
    "\xE2\x99\xAA",  // 0Dh U+266A
    "\xE2\x99\xAB",  // 0Eh U+266B
    "\xE2\x98\xBC",  // 0Fh U+263C
    "\xE2\x96\xBA",  // 10h U+25BA
    "\xE2\x97\x84",  // 11h U+25C4
    "\xE2\x86\x95",  // 12h U+2195
    "\xE2\x80\xBC",  // 13h U+203C
    "\xC2\xB6",      // 14h U+00B6
    "\xC2\xA7",      // 15h U+00A7
    "\xE2\x96\xAC",  // 16h U+25AC
    "\xE2\x86\xA8",  // 17h U+21A8
    "\xE2\x86\x91",  // 18h U+2191
    "\xE2\x86\x93",  // 19h U+2193
    "\xE2\x86\x92",  // 1Ah U+2192
    "\xE2\x86\x90",  // 1Bh U+2190
    "\xE2\x88\x9F",  // 1Ch U+221F
    "\xE2\x86\x94",  // 1Dh U+2194
    "\xE2\x96\xB2",  // 1Eh U+25B2
    "\xE2\x96\xBC",  // 1Fh U+25BC
    " ",             // 20h
    "!",
    "\"",
    "#",
    "$",
    "%",
    "&",
    "'",
    "(",  // 28h
    ")",
    "*",
    "+",
    ",",
    "-",
    ".",
    "/",
    "0",  // 30h
    "1",
    "2",
    "3",
    "4",
    "5",
    "6",
    "7",
    "8",  // 38h
    "9",
    ":",
    ";",
    "<",
    "=",
    ">",
    "?",
    "@",  // 40h
    "A",
    "B",
    "C",
    "D",
    "E",
    "F",
    "G",
    "H",  // 48h
    "I",
    "J",
    "K",
    "L",
    "M",
    "N",
    "O",
    "P",  // 50h
    "Q",
    "R",
    "S",
    "T",
    "U",
    "V",
    "W",
    "X",  // 58h
    "Y",
    "Z",
    "[",
    "\\",
    "]",
    "^",
    "_",
    "`",  // 60h
    "a",
    "b",
    "c",
    "d",
    "e",
    "f",
    "g",
    "h",  // 68h
    "i",
    "j",
    "k",
    "l",
    "m",
    "n",
    "o",
    "p",  // 70h
    "q",
    "r",
    "s",
    "t",
    "u",
    "v",
    "w",
    "x",  // 78h
    "y",
    "z",
    "{",
    "|",
    "}",
    "~",
    "\xE2\x8C\x82",  // 7Fh U+2302
    "\xC3\x87",      // 80h U+00C7
    "\xC3\xBC",      // 81h U+00FC
    "\xC3\xA9",      // 82h U+00E9
    "\xC3\xA2",      // 83h U+00E2
    "\xC3\xA4",      // 84h U+00E4
    "\xC3\xA0",      // 85h U+00E0
    "\xC3\xA5",      // 86h U+00E5
    "\xC3\xA7",      // 87h U+00E7
    "\xC3\xAA",      // 88h U+00EA
    "\xC3\xAB",      // 89h U+00EB
    "\xC3\xA8",      // 8Ah U+00E8
    "\xC3\xAF",      // 8Bh U+00EF
    "\xC3\xAE",      // 8Ch U+00EE
    "\xC3\xAC",      // 8Dh U+00EC
    "\xC3\x84",      // 8Eh U+00C4
    "\xC3\x85",      // 8Fh U+00C5
    "\xC3\x89",      // 90h U+00C9
    "\xC3\xA6",      // 91h U+00E6
    "\xC3\x86",      // 92h U+00C6
    "\xC3\xB4",      // 93h U+00F4
    "\xC3\xB6",      // 94h U+00F6
    "\xC3\xB2",      // 95h U+00F2
    "\xC3\xBB",      // 96h U+00FB
    "\xC3\xB9",      // 97h U+00F9
    "\xC3\xBF",      // 98h U+00FF
    "\xC3\x96",      // 99h U+00D6
    "\xC3\x9C",      // 9Ah U+00DC
    "\xC2\xA2",      // 9Bh U+00A2
    "\xC2\xA3",      // 9Ch U+00A3
    "\xC2\xA5",      // 9Dh U+00A5
    "\xE2\x82\xA7",  // 9Eh U+20A7
    "\xC6\x92",      // 9Fh U+0192
    "\xC3\xA1",      // A0h U+00E1
    "\xC3\xAD",      // A1h U+00ED
    "\xC3\xB3",      // A2h U+00F3
    "\xC3\xBA",      // A3h U+00FA
    "\xC3\xB1",      // A4h U+00F1
    "\xC3\x91",      // A5h U+00D1
    "\xC2\xAA",      // A6h U+00AA
    "\xC2\xBA",      // A7h U+00BA
    "\xC2\xBF",      // A8h U+00BF
    "\xE2\x8C\x90",  // A9h U+2310
    "\xC2\xAC",      // AAh U+00AC
    "\xC2\xBD",      // ABh U+00BD
    "\xC2\xBC",      // ACh U+00BC
    "\xC2\xA1",      // ADh U+00A1
    "\xC2\xAB",      // AEh U+00AB
    "\xC2\xBB",      // AFh U+00BB
    "\xE2\x96\x91",  // B0h U+2591
    "\xE2\x96\x92",  // B1h U+2592
    "\xE2\x96\x93",  // B2h U+2593
    "\xE2\x94\x82",  // B3h U+2502
    "\xE2\x94\xA4",  // B4h U+2524
    "\xE2\x95\xA1",  // B5h U+2561
    "\xE2\x95\xA2",  // B6h U+2562
    "\xE2\x95\x96",  // B7h U+2556
    "\xE2\x95\x95",  // B8h U+2555
    "\xE2\x95\xA3",  // B9h U+2563
    "\xE2\x95\x91",  // BAh U+2551
    "\xE2\x95\x97",  // BBh U+2557
    "\xE2\x95\x9D",  // BCh U+255D
    "\xE2\x95\x9C",  // BDh U+255C
    "\xE2\x95\x9B",  // BEh U+255B
    "\xE2\x94\x90",  // BFh U+2510
    "\xE2\x94\x94",  // C0h U+2514
    "\xE2\x94\xB4",  // C1h U+2534
    "\xE2\x94\xAC",  // C2h U+252C
    "\xE2\x94\x9C",  // C3h U+251C
    "\xE2\x94\x80",  // C4h U+2500
    "\xE2\x94\xBC",  // C5h U+253C
    "\xE2\x95\x9E",  // C6h U+255E
    "\xE2\x95\x9F",  // C7h U+255F
    "\xE2\x95\x9A",  // C8h U+255A
    "\xE2\x95\x94",  // C9h U+2554
    "\xE2\x95\xA9",  // CAh U+2569
    "\xE2\x95\xA6",  // CBh U+2566
    "\xE2\x95\xA0",  // CCh U+2560
    "\xE2\x95\x90",  // CDh U+2550
    "\xE2\x95\xAC",  // CEh U+256C
    "\xE2\x95\xA7",  // CFh U+2567
    "\xE2\x95\xA8",  // D0h U+2568
    "\xE2\x95\xA4",  // D1h U+2564
    "\xE2\x95\xA5",  // D2h U+2565
    "\xE2\x95\x99",  // D3h U+2559
    "\xE2\x95\x98",  // D4h U+2558
    "\xE2\x95\x92",  // D5h U+2552
    "\xE2\x95\x93",  // D6h U+2553
    "\xE2\x95\xAB",  // D7h U+256B
    "\xE2\x95\xAA",  // D8h U+256A
    "\xE2\x94\x98",  // D9h U+2518
    "\xE2\x94\x8C",  // DAh U+250C
    "\xE2\x96\x88",  // DBh U+2588
    "\xE2\x96\x84",  // DCh U+2584
    "\xE2\x96\x8C",  // DDh U+258C
    "\xE2\x96\x90",  // DEh U+2590
    "\xE2\x96\x80",  // DFh U+2580
    "\xCE\xB1",      // E0h U+03B1
    "\xC3\x9F",      // E1h U+00DF
    "\xCE\x93",      // E2h U+0393
    "\xCF\x80",      // E3h U+03C0
    "\xCE\xA3",      // E4h U+03A3
    "\xCF\x83",      // E5h U+03C3
    "\xC2\xB5",      // E6h U+00B5
    "\xCF\x84",      // E7h U+03C4
    "\xCE\xA6",      // E8h U+03A6
    "\xCE\x98",      // E9h U+0398
    "\xCE\xA9",      // EAh U+03A9
    "\xCE\xB4",      // EBh U+03B4
    "\xE2\x88\x9E",  // ECh U+221E
    "\xCF\x86",      // EDh U+03C6
    "\xCE\xB5",      // EEh U+03B5
    "\xE2\x88\xA9",  // EFh U+2229
    "\xE2\x89\xA1",  // F0h U+2261
    "\xC2\xB1",      // F1h U+00B1
    "\xE2\x89\xA5",  // F2h U+2265
    "\xE2\x89\xA4",  // F3h U+2264
    "\xE2\x8C\xA0",  // F4h U+2320
    "\xE2\x8C\xA1",  // F5h U+2321
    "\xC3\xB7",      // F6h U+00F7
    "\xE2\x89\x88",  // F7h U+2248
    "\xC2\xB0",      // F8h U+00B0
    "\xE2\x88\x99",  // F9h U+2219
    "\xC2\xB7",      // FAh U+00B7
    "\xE2\x88\x9A",  // FBh U+221A
    "\xE2\x81\xBF",  // FCh U+207F
    "\xC2\xB2",      // FDh U+00B2
    "\xE2\x96\xA0",  // FEh U+25A0
    "\xC2\xA0",      // FFh U+00A0
};
static_assert(std::size(kCp437) == 256);

// ANSI numbers its eight colours red-green-blue, the PC blue-green-red.
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Light grey on black, the PC's normal text.
constexpr uint8_t kNormalAttribute = 0x07;

}  // namespace

std::string_view Cp437ToUtf8(unsigned char byte) {
  return kCp437[byte];
}

// 1Eh, yellow on blue, gives "\x1b[0;93;44m": the bright colours are 90 to
// 97 as foregrounds and 100 to 107 as backgrounds.
std::string AttributeSequence(uint8_t attribute) {
  if (attribute == kNormalAttribute) {
    return std::string(kResetColours);
  }
  const int foreground = attribute & 0x0F;
  const int background = attribute >> 4;
  std::string sequence = "\x1b[0;";
  sequence += foreground < 8 ? "3" : "9";
  sequence.push_back(static_cast<char>('0' + kAnsiColour[foreground & 7]));
  sequence += background < 8 ? ";4" : ";10";
  sequence.push_back(static_cast<char>('0' + kAnsiColour[background & 7]));
  sequence.push_back('m');
  return sequence;
}

}  // namespace vorlix
