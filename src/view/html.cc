#include "view/html.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/text/pc_text.h"
#include "support/text/utf8.h"
#include "view/palette.h"
#include "view/view.h"

namespace vorlix {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

constexpr std::string_view kPageStart =
    "<!DOCTYPE html>\n"
    "<html>\n"
    "<head>\n"
    "<meta charset=\"utf-8\">\n"
    "<title>";
// 19 pixels is the height of DejaVu Sans Mono at 16 pixels, its ascent and
// its descent each rounded: a line of that height is exactly as high as the
// background of its text and as its box-drawing characters, so that both
// meet those of the next line.
constexpr std::string_view kPreRule =
    "pre{margin:0;font-family:\"DejaVu Sans Mono\",\"Liberation Mono\","
    "Consolas,monospace;font-size:16px;line-height:19px}\n";
// The parser drops a line end right after <pre>; without this one, it
// would drop the bulletin's first line when that is empty.
constexpr std::string_view kBodyStart = "</style>\n</head>\n<body>\n<pre>\n";

// Appends the low `digits` hex digits of `value`, upper-case.
void AppendHex(std::string& out, uint32_t value, int digits) {
  constexpr std::string_view kDigits = "0123456789ABCDEF";
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
    out.push_back(kDigits[(value >> shift) & 0x0F]);
  }
}

// Appends the CSS colours of `attribute`: "color:#FFFF55;background:#000000"
// for 0Eh.
void AppendColours(std::string& out, uint8_t attribute) {
  out += "color:#";
  AppendHex(out, kPcColours[attribute & 0x0F], 6);
  out += ";background:#";
  AppendHex(out, kPcColours[attribute >> 4], 6);
}

// Appends `byte` as text, or as the entity that keeps it from being markup.
void AppendEscaped(std::string& out, char byte) {
  switch (byte) {
    case '&':
      out += "&amp;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    case '"':
      out += "&quot;";
      break;
    default:
      out.push_back(byte);
  }
}

// Appends the UTF-8 text `text` escaped, with U+FFFD for each byte that is
// not part of a valid character and for each control character.
void AppendEscapedUtf8(std::string& out, std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const size_t length = Utf8CharacterLength(text.substr(i));
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    const unsigned char second =
        length == 2 ? static_cast<unsigned char>(text[i + 1]) : 0;
    const bool control = (length == 1 && (lead < 0x20 || lead == 0x7F)) ||
                         (lead == 0xC2 && second >= 0x80 && second <= 0x9F);
    if (length == 0 || control) {
      out += kReplacement;
      i += length == 0 ? 1 : length;
      continue;
    }
    if (length == 1) {
      AppendEscaped(out, text[i]);
    } else {
      out.append(text.substr(i, length));
    }
    i += length;
  }
}

}  // namespace

void MarkPageColour(PageColours& colours, Piece piece) {
  if (piece.kind == PieceLineEnd) {
    colours.current = kDefaultAttribute;
  } else if (piece.kind == PieceCode) {
    colours.current = piece.value;
  } else if (piece.kind == PieceText && colours.current != kDefaultAttribute) {
    colours.used[colours.current] = true;
  }
}

std::string PageHead(std::string_view title, const PageColours& colours) {
  std::string page(kPageStart);
  AppendEscapedUtf8(page, title);
  page += "</title>\n<style>\nbody{margin:0;padding:8px;";
  AppendColours(page, kDefaultAttribute);
  page += "}\n";
  page += kPreRule;
  for (int attribute = 0; attribute < 256; ++attribute) {
    if (colours.used[attribute]) {
      page += ".a";
      AppendHex(page, static_cast<uint32_t>(attribute), 2);
      page.push_back('{');
      AppendColours(page, static_cast<uint8_t>(attribute));
      page += "}\n";
    }
  }
  page += kBodyStart;
  return page;
}

void PagePiece(PageText& text, Piece piece) {
  std::string& out = text.out;
  if (piece.kind == PieceLineEnd) {
    EndPageLine(text);
    out.push_back('\n');
    text.current = kDefaultAttribute;
  } else if (piece.kind == PieceCode) {
    text.current = piece.value;  // a span opens only once text follows
  } else if (piece.kind == PieceText) {
    if (text.current != text.shown) {
      EndPageLine(text);
      if (text.current != kDefaultAttribute) {
        out += "<span class=\"a";
        AppendHex(out, text.current, 2);
        out += "\">";
        text.shown = text.current;
      }
    }
    const std::string_view character = Cp437ToUtf8(piece.value);
    if (character.size() == 1) {
      AppendEscaped(out, character[0]);
    } else {
      out += character;
    }
  }
}

void EndPageLine(PageText& text) {
  if (text.shown != kDefaultAttribute) {
    text.out += "</span>";
    text.shown = kDefaultAttribute;
  }
}

std::string BulletinPage(std::string_view bytes, std::string_view title) {
  PageColours colours;
  size_t at = 0;
  for (Piece piece = NextPiece(bytes, at); piece.kind != PieceEnd;
       piece = NextPiece(bytes, at)) {
    MarkPageColour(colours, piece);
  }
  PageText text;
  text.out.reserve(bytes.size() * 2);
  at = 0;
  for (Piece piece = NextPiece(bytes, at); piece.kind != PieceEnd;
       piece = NextPiece(bytes, at)) {
    PagePiece(text, piece);
  }
  EndPageLine(text);
  return PageHead(title, colours) + text.out + std::string(kPageEnd);
}

}  // namespace vorlix
