// Text for the operator's eyes: a path or a reason written into a
// diagnostic line or a report, with the bytes that a terminal would act on
// spelled out, so that no file name can clear a screen or fake a message.
#ifndef VORLIX_SUPPORT_CONTROL_BYTES_H_
#define VORLIX_SUPPORT_CONTROL_BYTES_H_

#include <string>
#include <string_view>

namespace vorlix {

// Returns `text` with each byte 00h to 1Fh and 7Fh written as "\x" and two
// uppercase hexadecimal digits (ESC "[2J" gives "\x1B[2J"); every other
// byte stays as it is.
std::string EscapeControlBytes(std::string_view text);

}  // namespace vorlix

#endif  // VORLIX_SUPPORT_CONTROL_BYTES_H_
