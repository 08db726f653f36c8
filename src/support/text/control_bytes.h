// Text for the operator's eyes, the bytes a terminal acts on spelled out.
#ifndef VORLIX_SUPPORT_TEXT_CONTROL_BYTES_H_
#define VORLIX_SUPPORT_TEXT_CONTROL_BYTES_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace vorlix {

// The bytes that EscapeBytes spells out.
enum class EscapedBytes : uint8_t {
  // 00h-1Fh, 7Fh and 80h-9Fh, which a terminal acts on (9Bh as ESC "["); code
  // page 437 text, A0h-FFh, stays. For the diagnostic line.
  Controls,
  // All but 20h-7Eh, and '"' and '\': quoted UTF-8 JSON, for the report.
  AllButPrintableAscii,
};

// Returns `text` with each byte of `which` as "\xHH" (ESC "[2J": "\x1B[2J").
std::string EscapeBytes(std::string_view text, EscapedBytes which);

// Returns EscapeBytes(text, EscapedBytes::Controls).
std::string EscapeControlBytes(std::string_view text);

}  // namespace vorlix

#endif  // VORLIX_SUPPORT_TEXT_CONTROL_BYTES_H_
