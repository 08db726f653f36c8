// Splitting log lines: SplitFields, CountDelimiters, CountPattern and the
// scan's ExamineLogLine agree with each other and with the text.
#include <cstddef>
#include <cstdint>

#include "fuzz_util.h"
#include "reference/file_services.h"
#include "reference/split_fields.h"
#include "scan/fields.h"
#include "scan/log_line.h"
#include "support/text/wrap16.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using vorlix::fuzz::Check;
  const vorlix::fuzz::ExactBytes line(data, size);
  const std::string_view text = line.view();

  size_t commas = 0;
  for (char c : text) {
    commas += c == ',' ? 1 : 0;
  }
  vorlix::FieldTable fields;
  vorlix::SplitFields(text, ",", fields);
  // Empty text must still give one empty field.
  Check(fields.size() == commas + 1, "one field more than commas");
  size_t total = commas;
  for (std::string_view field : fields) {
    total += field.size();
  }
  // For "a,,b" the field sizes 1, 0 and 1 plus two commas make 4, the size of the text.
  Check(total == text.size(), "fields and commas make up the text");
  Check(vorlix::CountDelimiters(text, ",") == vorlix::Wrap16(static_cast<int64_t>(commas)),
        "CountDelimiters counts the commas");

  const vorlix::LogLineParts parts = vorlix::ExamineLogLine(text);
  Check(parts.isDownload == (text.find("(D)") != std::string_view::npos),
        "marker found as by a search");
  // Compared even when the marker is absent, so ExamineLogLine has to fill both fields for any
  // line.
  Check(parts.dateField == vorlix::FieldOrEmpty(fields, 3), "field 3");
  Check(parts.nameField == vorlix::FieldOrEmpty(fields, 5), "field 5");

  // A pattern taken from the front of the text, counted in the rest.
  if (size >= 2) {
    // The first byte only picks the length, 1 to 4: 'A' is 65, which gives 2.
    const size_t patternSize = 1 + data[0] % 4;
    // Keeps 1 + patternSize within the text, as substr throws beyond its end; rest may be empty.
    if (patternSize < size) {
      const std::string_view pattern = text.substr(1, patternSize);
      const std::string_view rest = text.substr(1 + patternSize);
      const int16_t count = vorlix::CountPattern(rest, pattern);
      // A one-byte pattern can match at every byte, so only below 32768 bytes does each possible
      // count fit int16_t.
      if (rest.size() < 32768) {
        // "aa" in "aaaaa" may count 2 at most, where overlapping matches would give 4.
        Check(count >= 0 && static_cast<size_t>(count) <= rest.size() / pattern.size(),
              "matches do not overlap");
      }
    }
  }
  return 0;
}
