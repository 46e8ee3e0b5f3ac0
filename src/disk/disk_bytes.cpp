/*
 * Turns little-endian UTF-16 into UTF-8 in one pass, joining surrogate pairs into code points
 * before each is written as one to four bytes.
 */
#include "disk/disk_bytes.h"

namespace {

// Does not check `c`: the caller replaces lone surrogates first, and a pair gives at most
// 0x10FFFF, which fits four bytes.
void put_utf8(std::string& text, std::uint32_t c) {
  if (c < 0x80) {
    text += static_cast<char>(c);
  } else if (c < 0x800) {
    text += static_cast<char>(0xC0 | (c >> 6));
    text += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    text += static_cast<char>(0xE0 | (c >> 12));
    text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    text += static_cast<char>(0xF0 | (c >> 18));
    text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool is_high_surrogate(std::uint32_t unit) {
  return unit >= 0xD800 && unit < 0xDC00;
}

bool is_low_surrogate(std::uint32_t unit) {
  return unit >= 0xDC00 && unit < 0xE000;
}

}  // namespace

std::string utf8_of_utf16le(const unsigned char* data, std::size_t units) {
  std::string text;
  for (std::size_t i = 0; i < units; ++i) {
    const std::uint32_t unit = le16(data + 2 * i);
    if (unit == 0) break;
    // Testing `i + 1` first keeps a high surrogate in the last unit from reading past the data.
    if (is_high_surrogate(unit) && i + 1 < units && is_low_surrogate(le16(data + 2 * i + 2))) {
      // For example, D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, written F0 9F 98 80.
      put_utf8(text, 0x10000 + ((unit - 0xD800) << 10) + (le16(data + 2 * i + 2) - 0xDC00));
      // Without this step the low half would be decoded again, as U+FFFD.
      ++i;
    } else {
      put_utf8(text, is_high_surrogate(unit) || is_low_surrogate(unit) ? 0xFFFD : unit);
    }
  }
  return text;
}
