// DateToDayNumber on arbitrary bytes: it never reads past the text, and a
// date written in digits alone lies in the accepted range.
#include <cstddef>
#include <cstdint>

#include "fuzz_util.h"
#include "support/text/day_number.h"

namespace {

bool AllDigits(std::string_view text) {
  for (char c : text) {
    if (c < '0' || c > '9') {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const vorlix::fuzz::ExactBytes text(data, size);
  const vorlix::DayNumber day = vorlix::DateToDayNumber(text.view());
  // Six or eight digits and nothing else: month, day, year in range or
  // rejected, and never a day number outside 1900 to 2065.
  if ((size == 6 || size == 8) && AllDigits(text.view()) &&
      day != vorlix::kNotADate) {
    vorlix::fuzz::Check(day >= -29219 && day <= 31412, "day number in range");
  }
  return 0;
}
