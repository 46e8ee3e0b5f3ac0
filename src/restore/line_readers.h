// Readers for the single lines of a page, their CRs already dropped. Each checks its line
// against what the renderer writes and names the first fault it finds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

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

/// A header line's numbers, valid where fault is none.
struct header_fields {
  std::uint64_t sector;
  std::size_t count;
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

/// Reads " File: NAME  Sector: %4d (%xh)  Length: %3d (%xh)" from the right, so the name may
/// hold anything; the name is padded to 32 columns at least. The length is 1 to `sector_size`.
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

/// True where `line` opens as the line of a page listed by --find or --compare does:
/// " Found at offset ", " Differs from ", or " Sector S (Sh) of ".
bool is_note_line(std::string_view line);

/// Checks such a line against a page of `count` bytes of sector `sector`: the offsets it names
/// lie in the page, the numbers are the renderer's. none, bad_found_line or bad_differs_line.
/// The line carries no bytes.
listing_fault check_note_line(std::string_view line, std::uint64_t sector, std::size_t count);

/// True where `line` opens like a dump line at some offset: " %3x  * ".
bool looks_like_dump_line(std::string_view line);

/// Checks and decodes the 48 columns of a full line's cells; false where any is wrong.
bool read_full_cells_portable(const char* cells, unsigned char* out);

/// The same with SSSE3 shuffles: call only where cpu_has_ssse3() (elsewhere it is the portable
/// one).
bool read_full_cells_ssse3(const char* cells, unsigned char* out);

/// Reads the 79 columns of full dump line `index` into `out`, none of them an LF; false for
/// anything else, which read_dump_line then names. For a wide line (index NARROW_LINES and up),
/// `line` is where its columns start after its extra leading space.
bool read_full_dump_line(const char* line, std::size_t index, unsigned char* out);

/// A run of full dump lines read at once: the bytes it took, and where it stopped.
struct full_lines_run {
  std::size_t consumed;  ///< bytes taken from the text
  std::size_t lines;     ///< full dump lines read, each with its CR LF
  std::size_t gaps;      ///< lone LFs read above pairs of lines
  bool gap_due;          ///< the LF above a pair is what comes next
};

/// Reads from `text` (`size` bytes, at a line's start) up to `most` full narrow dump lines,
/// from line `index` on, each with its CR LF, and the LF above each pair (the first pair's too
/// where `gap_first`), decoding line `index + n` into out[16n..16n + 16). It stops after the
/// `most`th line or before anything else, which the line-by-line reader then takes.
full_lines_run read_full_lines(const char* text, std::size_t size, std::size_t index,
                               std::size_t most, bool gap_first, unsigned char* out);

/// Reads dump line `index` (offset 16 × index) of a page, which must show `expected` bytes
/// (1 to 16), into `out`.
listing_fault read_dump_line(std::string_view line, std::size_t index, std::size_t expected,
                             unsigned char* out);
