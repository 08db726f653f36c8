// Text for the operator's eyes: a path or a reason written into a
// diagnostic line or a report, with the bytes that a terminal would act on
// spelled out, so that no file name can clear a screen or fake a message.
#ifndef VORLIX_SUPPORT_CONTROL_BYTES_H_
#define VORLIX_SUPPORT_CONTROL_BYTES_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace vorlix {

// The bytes that EscapeBytes spells out.
enum class EscapedBytes : uint8_t {
  // The C0 controls 00h to 1Fh, DEL 7Fh and the C1 controls 80h to 9Fh,
  // which a terminal acts on (9Bh alone starts a sequence, as ESC "[" does);
  // code page 437 text, A0h to FFh, stays as it is. For the diagnostic
  // line on standard error.
  Controls,
  // Every byte outside printable ASCII 20h to 7Eh, and the double quote
  // and the backslash, so that a quoted text reads back unambiguously and
  // is valid UTF-8 and JSON. For the check's report.
  AllButPrintableAscii,
};

// Returns `text` with each byte of `which` written as "\x" and two
// uppercase hexadecimal digits (ESC "[2J" gives "\x1B[2J", 9Bh "2J" gives
// "\x9B" "2J"); every other byte stays as it is.
std::string EscapeBytes(std::string_view text, EscapedBytes which);

// Returns EscapeBytes(text, EscapedBytes::Controls).
std::string EscapeControlBytes(std::string_view text);

}  // namespace vorlix

#endif  // VORLIX_SUPPORT_CONTROL_BYTES_H_
