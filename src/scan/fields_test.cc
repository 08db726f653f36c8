/*
 * Checks splitting and delimiter counting on small tables of lines, then the lookup of a field by
 * number. One field table serves several splits in a row, so each split must replace what the last
 * one left.
 */
#include "reference/split_fields.h"
#include "scan/fields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorlix {
namespace {

TEST(SplitFields, KeepsEmptyFieldsAndBlanks) {
  struct Case {
    std::string_view text;
    std::vector<std::string_view> fields;
  };
  const Case kCases[] = {
      {"", {""}},
      {"a", {"a"}},
      {",", {"", ""}},
      {"a,,b,", {"a", "", "b", ""}},
      {",a", {"", "a"}},
      {" JOHN , 10:00,06-15-93", {" JOHN ", " 10:00", "06-15-93"}},
  };
  FieldTable fields;
  for (const Case& c : kCases) {
    SplitFields(c.text, ",", fields);
    EXPECT_EQ(c.fields, fields) << c.text;
    // Ties the two functions together: "a,,b," has three commas and four fields, and the empty
    // text has none but still one empty field.
    EXPECT_EQ(static_cast<size_t>(CountDelimiters(c.text, ",")) + 1,
              fields.size())
        << c.text;
  }
}

TEST(SplitFields, SplitsAtEveryByteOfTheSet) {
  FieldTable fields;
  // The set lists the comma first while the text meets the semicolon first, so the set's order
  // must not matter.
  SplitFields("a;b,c", ",;", fields);
  EXPECT_EQ((FieldTable{"a", "b", "c"}), fields);
}

TEST(CountDelimiters, SumsOverTheSet) {
  struct Case {
    std::string_view text;
    std::string_view set;
    int16_t count;
  };
  const Case kCases[] = {
      {"a,,b,", ",", 3},
      {"a,,b,", ",,", 6},    // a byte that stands twice counts twice
      {"abc", "?", 3},       // "?" counts every byte
      {"a;b,c", ",;", 2},
      {"", ",", 0},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.count, CountDelimiters(c.text, c.set)) << c.text << " " << c.set;
  }
}

TEST(FieldOrEmpty, MissingFieldsAreEmpty) {
  FieldTable fields;
  SplitFields("a,b", ",", fields);
  EXPECT_EQ("b", FieldOrEmpty(fields, 2));
  // Two fields make 3 the first number past the end, where indexing would read beyond the vector.
  EXPECT_EQ("", FieldOrEmpty(fields, 3));
  EXPECT_EQ("", FieldOrEmpty(fields, 5));
}

}  // namespace
}  // namespace vorlix
