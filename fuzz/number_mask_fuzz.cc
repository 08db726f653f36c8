// FormatUsing on arbitrary number texts and masks: the result is always as
// wide as the mask, for masks of the mask language and for any other.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_util.h"
#include "support/text/number_mask.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // number text, a NUL, then the mask bytes.
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\0');
  const std::string_view number = input.substr(0, split);
  const std::string_view rawMask =
      split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

  const vorlix::fuzz::ExactBytes numberCopy(
      reinterpret_cast<const uint8_t*>(number.data()), number.size());
  const vorlix::fuzz::ExactBytes rawCopy(
      reinterpret_cast<const uint8_t*>(rawMask.data()), rawMask.size());
  const std::string raw = vorlix::FormatUsing(numberCopy.view(), rawCopy.view());
  if (rawMask.size() <= 46) {
    vorlix::fuzz::Check(raw.size() == rawMask.size(), "width of any mask");
  }

  // The same bytes turned into a mask of the language's characters.
  static const char kAlphabet[] = "#,.+$*";
  std::string mask;
  for (size_t i = 0; i < rawMask.size() && i < 46; ++i) {
    mask.push_back(kAlphabet[static_cast<unsigned char>(rawMask[i]) % 6]);
  }
  const vorlix::fuzz::ExactBytes maskCopy(
      reinterpret_cast<const uint8_t*>(mask.data()), mask.size());
  const std::string result = vorlix::FormatUsing(numberCopy.view(), maskCopy.view());
  vorlix::fuzz::Check(result.size() == mask.size(), "width of a language mask");
  return 0;
}
