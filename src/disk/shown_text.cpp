// Sizes and quoted text as the table writes them.
#include <string>

#include "disk/partition_layout.h"
#include "system/shown_characters.h"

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
  // For 1536 bytes the rest is 512: (5120 + 512) / 1024 = 5, shown as "1.5 KiB".
  const std::uint64_t tenths = (bytes % unit * 10 + unit / 2) / unit;
  // Rounding can give ten tenths, which carry: 2047 bytes has 10742 / 1024 = 10, so "2.0 KiB".
  const std::uint64_t units = whole + tenths / 10;
  return std::to_string(units) + "." + std::to_string(tenths % 10) + " " +
         std::string(UNITS[which]);
}

std::string shown_utf8(std::string_view text) {
  std::string shown;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = utf8_length(text, i);
    if (length == 0 || is_unshown_character(text, i, length)) {
      shown += '?';
      // A length of 0 still moves on one byte, or the loop would never end.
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
  // Going byte by byte cannot split a character: in UTF-8 the bytes of a longer one are all 0x80
  // or above, never a quote or backslash.
  for (const char c : shown_utf8(text)) {
    if (c == '"' || c == '\\') shown += '\\';
    shown += c;
  }
  shown += '"';
  return shown;
}
