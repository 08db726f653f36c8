// Number masks: a number given as its decimal text, laid out by a picture
// mask of "#", ",", ".", "+", "$$" and "**" in the manner of print-using.
#ifndef VORLIX_SUPPORT_NUMBER_MASK_H_
#define VORLIX_SUPPORT_NUMBER_MASK_H_

#include <string>
#include <string_view>

namespace vorlix {

// Returns `number` laid out by `mask`: always exactly as wide as the mask,
// digits right-aligned, "%" in the first position when the number does not
// fit. `number` starts with its sign slot (" " or "-"): FormatUsing("  30",
// "###") is " 30" and FormatUsing("  100", "###") is "%00".
std::string FormatUsing(std::string_view number, std::string_view mask);

}  // namespace vorlix

#endif  // VORLIX_SUPPORT_NUMBER_MASK_H_
