// Numbers laid out by a picture mask of "#", ",", ".", "+", "$$" and "**".
#ifndef VORLIX_SUPPORT_TEXT_NUMBER_MASK_H_
#define VORLIX_SUPPORT_TEXT_NUMBER_MASK_H_

#include <string>
#include <string_view>

namespace vorlix {

// Returns `number` (decimal text after a sign slot) as wide as `mask`, right-
// aligned, "%" first when it does not fit: FormatUsing("  30", "###") is " 30",
// FormatUsing("  100", "###") is "%00".
std::string FormatUsing(std::string_view number, std::string_view mask);

}  // namespace vorlix

#endif  // VORLIX_SUPPORT_TEXT_NUMBER_MASK_H_
