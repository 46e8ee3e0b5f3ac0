// Readers for the single lines of a page, their CRs already dropped. Each checks its line
// against what the renderer writes and names the first fault it finds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "list/page_format.h"
#include "restore/parser.h"

/// Columns of a dump line past its cells, and the length of a full one without its CR LF.
namespace dump_columns {
inline constexpr std::size_t DIVIDER_AT = page_format::HEX_FIELD_AT + page_format::HEX_FIELD_LENGTH;
inline constexpr std::size_t SHOWN_AT = page_format::CHARACTERS_AT;
inline constexpr std::size_t STAR_AT = page_format::FULL_LINE_LENGTH - page_format::LINE_END.size();
inline constexpr std::size_t FULL_LINE_TEXT = page_format::FULL_LINE_LENGTH - 2;
}  // namespace dump_columns

/// Marks a byte that is no hex digit in CELL_DIGIT_VALUE, so that ORing values tests a line.
inline constexpr unsigned NOT_HEX = 0x10;

/// A cell's digit value. Cells take upper case too: a cell edited by hand is data.
inline constexpr auto CELL_DIGIT_VALUE = []() {
  std::array<std::uint8_t, 256> value{};
  for (auto& v : value) v = NOT_HEX;
  for (std::uint8_t d = 0; d < 10; ++d) value['0' + d] = d;
  for (std::uint8_t d = 0; d < 6; ++d) value['a' + d] = value['A' + d] = 10 + d;
  return value;
}();

/// The value of cell digit `c`, or NOT_HEX.
inline unsigned cell_digit(char c) {
  return CELL_DIGIT_VALUE[static_cast<unsigned char>(c)];
}

/// A header line's numbers, valid where fault is none (count is UINT64_MAX where it is past
/// any number).
struct header_fields {
  std::uint64_t sector;
  std::uint64_t count;
  std::uint64_t stated_size;  ///< the sector size it ends with; 0: none (a 512-byte listing's)
  listing_fault fault;
};

/// A repeat line's run first..last and the sector it repeats, valid where fault is none.
struct repeat_fields {
  std::uint64_t first;
  std::uint64_t last;
  std::uint64_t same_as;
  listing_fault fault;
};

/// An unreadable sectors line's run first..last, valid where fault is none.
struct unreadable_fields {
  std::uint64_t first;
  std::uint64_t last;
  listing_fault fault;
};

/// True where `line` opens with " File: ", as every header does.
bool has_file_label(std::string_view line);

/// Reads " File: NAME  Sector: %4d (%xh)  Length: %3d (%xh)", followed by "  Sector size: %d
/// (%xh)" in a listing of sectors other than 512 bytes, from the right, so the name may hold
/// anything; the name is padded to 32 columns at least. The length is 1 to the size the header
/// names, or to `sector_size` where it names none.
header_fields read_header_line(std::string_view line, std::size_t sector_size);

/// Reads " Sectors S-E (Sh-Eh) are the same as sector P" or " Sector S (Sh) is the same as
/// sector P"; the run's place after the page is for the caller to check.
repeat_fields read_repeat_line(std::string_view line);

/// True where `line` opens as a line about sectors does (" Sector " or " Sectors "), which no
/// dump line does.
bool has_sector_label(std::string_view line);

/// Reads " Sector S (Sh) could not be read: CAUSE" or " Sectors S-E (Sh-Eh) could not be read:
/// CAUSE", where CAUSE is the system's text, one character at least and no control character;
/// its bound is the line's. The run's place is for the caller to check.
unreadable_fields read_unreadable_line(std::string_view line);

/// `line` without its SGR escape sequences (ESC '[', digits and ';', 'm'), as a coloured page or
/// a terminal's capture holds them; the line itself where it holds no ESC, else its copy in
/// `scratch`. Any other escape is left in the line, a fault of it as any stray byte is.
std::string_view without_colour(std::string_view line, std::vector<char>& scratch);

/// `line` without the SGR sequences at its start and its end (before its CRs), as a coloured
/// header has them; the name inside is kept as it is, whatever it holds.
std::string_view without_outer_colour(std::string_view line);

/// True where `line` opens as a line of OTHER's bytes does: " was  * " (or "  was  * " under a
/// line of four offset digits), which no dump line does.
bool is_other_line(std::string_view line);

/// Reads the line of OTHER's bytes under dump line `index`, which showed `expected` bytes
/// `file`: each cell blank (equal), a byte that differs from FILE's, or "--" (past OTHER's end,
/// to the line's end), at least one not blank. Writes OTHER's bytes into `undone` where they
/// differ, leaving its other bytes.
listing_fault read_other_line(std::string_view line, std::size_t index, std::size_t expected,
                              const unsigned char* file, unsigned char* undone);

/// True where `line` opens like a dump line at some offset: " %3x  * ".
bool looks_like_dump_line(std::string_view line);

/// Reads dump line `index` (offset 16 × index) of a page, which must show `expected` bytes
/// (1 to 16), into `out`.
listing_fault read_dump_line(std::string_view line, std::size_t index, std::size_t expected,
                             unsigned char* out);

/// True where dump line `index`, which read_dump_line took `count` bytes from into `bytes`,
/// shows each of them in its character column as the renderer does: itself from 0x20 to 0x7e,
/// '.' otherwise. Only the hex cells give the bytes; this tells a user who edited the other
/// column.
bool dump_line_shows(std::string_view line, std::size_t index, const unsigned char* bytes,
                     std::size_t count);
