// The page's columns and fixed strings, shared by every renderer and by the listing's parser.
//
// A full dump line (79 columns, then CR LF):
//
//    1f0  * 1f 20 7e 7f 80 ff 30 0a-1f 20 7e 7f 80 ff 30 0a *    *. ~...0.. ~...0.*
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "list/listing_limits.h"

namespace page_format {

inline constexpr std::string_view PAGE_START = "\r\n\n File: ";
inline constexpr std::string_view SECTOR_LABEL = "  Sector: ";
inline constexpr std::string_view LENGTH_LABEL = "h)  Length: ";
inline constexpr std::string_view HEADER_END = "h)\r\n\n";
/// After the length of a page of sectors other than SECTOR_SIZE bytes: their size, so that the
/// restore puts the page where it was read from. A listing of SECTOR_SIZE sectors has none.
inline constexpr std::string_view SIZE_LABEL = "h)  Sector size: ";
inline constexpr char PAGE_END = '\f';
inline constexpr char PAIR_GAP = '\n';  ///< The lone LF above every pair of dump lines.

inline constexpr std::size_t PREFIX_LENGTH = 8;  ///< " %3x  * "
inline constexpr std::size_t HEX_FIELD_AT = PREFIX_LENGTH;
inline constexpr std::size_t HEX_FIELD_LENGTH = 3 * LINE_BYTES;
inline constexpr std::string_view DIVIDER = "*    *";
inline constexpr std::size_t CHARACTERS_AT = HEX_FIELD_AT + HEX_FIELD_LENGTH + DIVIDER.size();
inline constexpr std::string_view LINE_END = "*\r\n";
inline constexpr std::size_t FULL_LINE_LENGTH = CHARACTERS_AT + LINE_BYTES + LINE_END.size();
/// Lines whose offset takes the three columns of %3x: those of offsets up to 0xff0. From
/// 0x1000 on an offset takes four, and the line is one column wider.
inline constexpr std::size_t NARROW_LINES = 0x1000 / LINE_BYTES;
inline constexpr char HEX_DIGITS[] = "0123456789abcdef";

/// What follows "Sector[s] S[-E] (Sh[-Eh])" on the line of a page whose sectors could not be
/// read.
inline constexpr std::string_view UNREADABLE_TEXT = " could not be read: ";
/// Bytes of the system's text for the cause that the line keeps.
inline constexpr std::size_t UNREADABLE_CAUSE_LIMIT = 128;
/// Upper bound on the length of that line: two 20-digit and two 16-digit numbers, the cause.
inline constexpr std::size_t UNREADABLE_LINE_CAPACITY =
    std::string_view("\n Sectors -  (h-h)").size() + std::size_t{2} * (20 + 16) +
    UNREADABLE_TEXT.size() + UNREADABLE_CAUSE_LIMIT + std::string_view("\r\n").size();

/// Upper bound on the length of the line of a sector where a match starts: a 16-digit offset,
/// two 20-digit numbers.
inline constexpr std::size_t FOUND_LINE_CAPACITY =
    std::string_view("\n Found at offset  (byte ) and  more\r\n").size() + 16 + std::size_t{2} * 20;

/// Upper bound on the length of a line saying how a sector differs from the sector of the file
/// named `other_length` bytes long that it is compared with.
constexpr std::size_t differs_line_capacity(std::size_t other_length) {
  return std::string_view("\n Differs from , which ends at offset  of this sector\r\n").size() +
         other_length + 20 + 16;
}

/// Upper bound on the length of the line saying that the sector of that file could not be read.
constexpr std::size_t other_unreadable_line_capacity(std::size_t other_length) {
  return std::string_view("\n Sector  (h) of  could not be read: \r\n").size() + other_length + 20 +
         16 + UNREADABLE_CAUSE_LIMIT;
}

/// The character after cell `position`: a hyphen-minus splits the line's two halves.
constexpr char cell_separator(std::size_t position) {
  return position == 7 ? '-' : ' ';
}

/// How a byte shows in the character column.
constexpr char shown_as(unsigned char byte) {
  return byte >= 0x20 && byte <= 0x7e ? static_cast<char>(byte) : '.';
}

/// " %3x  * " for each of the narrow lines' offsets.
inline constexpr auto LINE_PREFIXES = []() {
  std::array<std::array<char, PREFIX_LENGTH>, NARROW_LINES> prefixes{};
  for (std::size_t line = 0; line < NARROW_LINES; ++line) {
    const std::size_t offset = line * LINE_BYTES;
    auto& prefix = prefixes[line];
    prefix = {' ', ' ', ' ', ' ', ' ', ' ', '*', ' '};
    prefix[3] = HEX_DIGITS[offset & 0xf];
    if (offset >= 0x10) prefix[2] = HEX_DIGITS[(offset >> 4) & 0xf];
    if (offset >= 0x100) prefix[1] = HEX_DIGITS[offset >> 8];
  }
  return prefixes;
}();

/// The last PREFIX_LENGTH columns of " %3x  * " for a wide line (NARROW_LINES or more, offset
/// 0x1000 to 0xfff0): its four digits and "  * ", after the line's leading space.
constexpr std::array<char, PREFIX_LENGTH> wide_line_prefix(std::size_t line) {
  const std::size_t offset = line * LINE_BYTES;
  return {HEX_DIGITS[(offset >> 12) & 0xf],
          HEX_DIGITS[(offset >> 8) & 0xf],
          HEX_DIGITS[(offset >> 4) & 0xf],
          HEX_DIGITS[offset & 0xf],
          ' ',
          ' ',
          '*',
          ' '};
}

}  // namespace page_format
