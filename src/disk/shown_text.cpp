// Sizes and quoted text as the table writes them.
#include <string>

#include "disk/partition_layout.h"

namespace {

/// The length of the valid UTF-8 sequence at `i`, or 0 where the byte there starts none
/// (a stray continuation byte, an overlong form, a surrogate, past U+10FFFF, cut short).
std::size_t utf8_length(std::string_view text, std::size_t i) {
  const auto at = [&text](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = at(i);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (i + length > text.size() || at(i + 1) < low || at(i + 1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if ((at(i + k) & 0xC0U) != 0x80) return 0;
  }
  return length;
}

}  // namespace

std::string size_text(std::uint64_t bytes) {
  constexpr std::string_view UNITS[] = {"KiB", "MiB", "GiB", "TiB"};
  if (bytes < 1024) return std::to_string(bytes) + " bytes";
  std::uint64_t unit = 1024;
  std::size_t which = 0;
  while (which + 1 < std::size(UNITS) && bytes / unit >= 1024) {
    unit *= 1024;
    ++which;
  }
  // Tenths, rounded half up, without overflow: the whole units, then the rest's tenths.
  const std::uint64_t whole = bytes / unit;
  const std::uint64_t tenths = (bytes % unit * 10 + unit / 2) / unit;
  const std::uint64_t units = whole + tenths / 10;
  return std::to_string(units) + "." + std::to_string(tenths % 10) + " " +
         std::string(UNITS[which]);
}

std::string shown_utf8(std::string_view text) {
  std::string shown;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = utf8_length(text, i);
    const auto byte = static_cast<unsigned char>(text[i]);
    // C1 controls (U+0080 to U+009F) are control characters too.
    const bool c1 = length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
    if (length == 0 || byte < 0x20 || byte == 0x7F || c1) {
      shown += '?';
      i += length == 0 ? 1 : length;
      continue;
    }
    shown.append(text.substr(i, length));
    i += length;
  }
  return shown;
}

std::string quoted_text(std::string_view text) {
  std::string shown = "\"";
  for (const char c : shown_utf8(text)) {
    if (c == '"' || c == '\\') shown += '\\';
    shown += c;
  }
  shown += '"';
  return shown;
}
