/*
 * Builds inputs for the viewer's tests and takes an HTML page apart so that its text and its
 * markup can be checked separately. ReadPage makes a single pass over the page, collecting tags
 * whole and sending decoded characters to the title or the pre text, with DecodeEntity and
 * AppendUtf8 turning references into UTF-8. It stops at the first problem, so the other fields are
 * complete only when `problem` is empty. FrameTags then strips the colour spans from the tag list,
 * leaving one that can be compared with PageFrameTags.
 */
#include "view_util.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "run_util.h"

namespace vorlix::testing {

namespace {

// Appends the code point `value` in UTF-8.
void AppendUtf8(std::string& out, uint32_t value) {
  if (value < 0x80) {
    out.push_back(static_cast<char>(value));
  } else if (value < 0x800) {
    // Two bytes carry 5 + 6 bits: E9h gives C0h | 3 = C3h, then 80h | 29h = A9h.
    out.push_back(static_cast<char>(0xC0 | (value >> 6)));
    out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
  } else if (value < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (value >> 12)));
    out.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (value >> 18)));
    out.push_back(static_cast<char>(0x80 | ((value >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
  }
}

// Decodes the entity that starts at `page[at]` ("&amp;"), appends what it
// stands for to `out` and returns its length, or 0 when it is none of the
// entities ReadPage knows.
size_t DecodeEntity(std::string_view page, size_t at, std::string& out) {
  const size_t end = page.find(';', at);
  // The limit leaves room for the longest plain forms, "&#x10FFFF;" and "&#1114111;", where the
  // distance is 9. It also keeps `name` to 9 characters, so at most 7 hex or 8 decimal digits are
  // summed below and `value` cannot overflow.
  if (end == std::string_view::npos || end - at > 10) {
    return 0;
  }
  const std::string_view name = page.substr(at + 1, end - at - 1);
  const struct {
    std::string_view name;
    char character;
  } kNamed[] = {
      {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
  for (const auto& entity : kNamed) {
    if (name == entity.name) {
      out.push_back(entity.character);
      return end - at + 1;
    }
  }
  if (name.size() < 2 || name[0] != '#') {
    return 0;
  }
  const bool hex = name[1] == 'x' || name[1] == 'X';
  uint32_t value = 0;
  // "&#x41;" starts at index 2 and gives 4, then 4 * 16 + 1 = 65, so "A" is appended and 6
  // returned. Letters count as digits only in the hex form, so "&#4A;" is refused.
  for (size_t i = hex ? 2 : 1; i < name.size(); ++i) {
    const char c = name[i];
    uint32_t digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint32_t>(c - '0');
    } else if (hex && c >= 'a' && c <= 'f') {
      digit = static_cast<uint32_t>(c - 'a' + 10);
    } else if (hex && c >= 'A' && c <= 'F') {
      digit = static_cast<uint32_t>(c - 'A' + 10);
    } else {
      return 0;
    }
    value = value * (hex ? 16 : 10) + digit;
  }
  // Zero also catches "&#x;", which passes the size check but has no digits for the loop to read.
  if (value == 0 || value > 0x10FFFF) {
    return 0;
  }
  AppendUtf8(out, value);
  return end - at + 1;
}

}  // namespace

std::string EveryByteBulletin() {
  std::string bytes;
  // The counter is an int because an 8-bit one could never reach 256 and the loop would not end.
  for (int byte = 0; byte < 256; ++byte) {
    if (byte == 0x1A) {
      continue;
    }
    // Each value adds 9 bytes; for "A" they are "@XAF@X0AA".
    bytes += "@X";
    bytes.push_back(static_cast<char>(byte));
    bytes += "F@X0";
    bytes.push_back(static_cast<char>(byte));
    bytes.push_back(static_cast<char>(byte));
  }
  return bytes;
}

std::vector<std::pair<std::string, std::string>> GoldenBulletins() {
  std::vector<std::pair<std::string, std::string>> bulletins;
  const std::string goldenDir = std::string(VORLIX_TEST_DIR) + "/golden/";
  for (const auto& entry : std::filesystem::directory_iterator(goldenDir)) {
    const std::string name = entry.path().filename().string();
    if (name.find("_view") == std::string::npos) {
      bulletins.emplace_back(name, ReadFileBytes(entry.path().string()));
    }
  }
  return bulletins;
}

PageReading ReadPage(std::string_view page) {
  PageReading reading;
  enum { InNothing, InTitle, InPre } place = InNothing;
  int pres = 0;
  size_t i = 0;
  while (i < page.size() && reading.problem.empty()) {
    if (page[i] == '<') {
      const size_t end = page.find('>', i);
      if (end == std::string_view::npos) {
        reading.problem =
            "a '<' at offset " + std::to_string(i) + " ends no tag";
        break;
      }
      const std::string tag(page.substr(i, end - i + 1));
      reading.tags.push_back(tag);
      i = end + 1;
      if (tag == "<style>") {
        const size_t close = page.find("</style>", i);
        if (close == std::string_view::npos) {
          reading.problem = "a style element without its end";
          break;
        }
        // Stops on the end tag rather than after it, so the next round records "</style>" like any
        // other tag.
        i = close;
      } else if (tag == "<title>") {
        place = InTitle;
      } else if (tag == "<pre>") {
        place = InPre;
        ++pres;
        // Only one line end goes; a second one is part of the text and is kept.
        if (i < page.size() && page[i] == '\n') {
          ++i;
        }
      } else if (tag == "</title>" || tag == "</pre>") {
        place = InNothing;
      } else if (tag.rfind("<pre", 0) == 0 || tag.rfind("<title", 0) == 0) {
        reading.problem = "a tag the reader does not know: " + tag;
      }
      continue;
    }
    // Decoding comes before the choice of where the text goes, so a bad entity is reported even in
    // text that is then discarded, such as that between "<body>" and "<pre>".
    std::string decoded;
    if (page[i] == '&') {
      const size_t length = DecodeEntity(page, i, decoded);
      if (length == 0) {
        reading.problem =
            "a '&' at offset " + std::to_string(i) + " starts no entity";
        break;
      }
      i += length;
    } else {
      decoded.push_back(page[i]);
      ++i;
    }
    if (place == InTitle) {
      reading.title += decoded;
    } else if (place == InPre) {
      reading.preText += decoded;
    }
  }
  // An earlier problem is kept, since a reading cut short may not have reached the pre yet.
  if (reading.problem.empty() && pres != 1) {
    reading.problem = "the page has " + std::to_string(pres) + " pre elements";
  }
  return reading;
}

std::vector<std::string> FrameTags(const PageReading& reading) {
  std::vector<std::string> frame;
  for (const std::string& tag : reading.tags) {
    // The 18 characters are 14 of prefix, two of any kind and the closing "\">". A span of another
    // shape stays in the frame and so shows up in a comparison.
    const bool span =
        tag == "</span>" ||
        (tag.size() == 18 && tag.rfind("<span class=\"a", 0) == 0 &&
         tag.substr(16) == "\">");
    if (!span) {
      frame.push_back(tag);
    }
  }
  return frame;
}

std::vector<std::string> PageFrameTags() {
  // Spelled as ReadPage stores tags, with brackets and attributes, so a change in spacing or
  // quoting makes a tag differ.
  return {"<!DOCTYPE html>",
          "<html>",
          "<head>",
          "<meta charset=\"utf-8\">",
          "<title>",
          "</title>",
          "<style>",
          "</style>",
          "</head>",
          "<body>",
          "<pre>",
          "</pre>",
          "</body>",
          "</html>"};
}

}  // namespace vorlix::testing
