#include "restore/line_readers.h"

#include <cstring>

#include "list/page_format.h"
#include "list/page_text.h"
#include "restore/full_line_reader.h"
#include "restore/line_text.h"
#include "system/sector_sizes.h"

namespace {

using namespace line_text;
using page_format::DIVIDER;
using page_format::FULL_LINE_LENGTH;
using page_format::HEX_FIELD_AT;
using page_format::HEX_FIELD_LENGTH;
using page_format::LINE_PREFIXES;
using page_format::PREFIX_LENGTH;

constexpr std::string_view FILE_LABEL = page_format::PAGE_START.substr(3);      // " File: "
constexpr std::string_view LENGTH_LABEL = page_format::LENGTH_LABEL.substr(2);  // "  Length: "
constexpr std::string_view SIZE_LABEL = page_format::SIZE_LABEL.substr(2);      // "  Sector size: "
using dump_columns::DIVIDER_AT;
using dump_columns::FULL_LINE_TEXT;
using dump_columns::SHOWN_AT;

// The sector size a header ends with, taken off `line`; 0 where it names none. A size the
// renderer never writes there (SECTOR_SIZE, or one --sector-size does not take) is a fault.
std::uint64_t take_stated_size(std::string_view& line, listing_fault& fault) {
  std::string_view rest = line;
  const number_pair size = take_pair_back(rest, SIZE_LABEL, 0);
  if (!size.well_formed) return 0;
  line = rest;
  fault = judge_pair(size, MIN_SECTOR_SIZE, MAX_SECTOR_SIZE, listing_fault::bad_page_header);
  const std::uint64_t value = size.decimal.value;
  if (fault == listing_fault::none && (value == SECTOR_SIZE || !is_sector_size(value))) {
    fault = listing_fault::bad_page_header;
  }
  return value;
}

}  // namespace

bool has_file_label(std::string_view line) {
  return line.starts_with(FILE_LABEL);
}

header_fields read_header_line(std::string_view line, std::size_t sector_size) {
  // A 512-byte listing's header ends in its length; any other, in the size after it.
  std::string_view rest = line;
  number_pair length = take_pair_back(rest, LENGTH_LABEL, 3);
  listing_fault size_fault = listing_fault::none;
  std::uint64_t stated = 0;
  if (!length.well_formed) {
    stated = take_stated_size(line, size_fault);
    rest = line;
    length = take_pair_back(rest, LENGTH_LABEL, 3);
  }
  line = rest;
  // The sector's pair ends in the "h)" that LENGTH_LABEL leaves on the line.
  const number_pair sector = take_pair_back(line, page_format::SECTOR_LABEL, 4);
  if (!length.well_formed || !sector.well_formed || !has_file_label(line) ||
      line.size() < FILE_LABEL.size() + NAME_SIZE) {
    return {0, 0, 0, listing_fault::bad_page_header};
  }
  listing_fault fault = judge_pair(sector, 1, UINT64_MAX, listing_fault::sector_out_of_range);
  if (fault == listing_fault::none) fault = size_fault;
  if (fault == listing_fault::none) {
    // Longer than the header's own size, or than the size in force where it names none (or
    // past any number): the message says which size that is. Length 0 is out of range at any
    // size.
    const std::uint64_t most = stated != 0 ? stated : sector_size;
    fault = judge_pair(length, 1, most, listing_fault::length_over_sector_size);
    const bool zero = !length.decimal.overflow && length.decimal.value == 0;
    if (fault == listing_fault::length_over_sector_size && zero) {
      fault = listing_fault::length_out_of_range;
    }
  }
  const std::uint64_t count = length.decimal.overflow ? UINT64_MAX : length.decimal.value;
  return {sector.decimal.value, count, stated, fault};
}

repeat_fields read_repeat_line(std::string_view line) {
  constexpr repeat_fields BAD{0, 0, 0, listing_fault::bad_repeat_line};
  const sector_run run = take_sector_run(line);
  if (!run.well_formed ||
      !drop_prefix(line, run.several ? " are the same as sector " : " is the same as sector ")) {
    return BAD;
  }
  const number same_as = take_number_front<10>(line);
  if (!line.empty() || !same_as.valid) return BAD;
  if (same_as.overflow) return {0, 0, 0, listing_fault::sector_out_of_range};
  const listing_fault fault = judge_run(run, listing_fault::bad_repeat_line);
  if (fault != listing_fault::none) return {0, 0, 0, fault};
  return {run.first.value, run.last.value, same_as.value, listing_fault::none};
}

bool has_sector_label(std::string_view line) {
  return line.starts_with(ONE_SECTOR) || line.starts_with(SECTORS);
}

unreadable_fields read_unreadable_line(std::string_view line) {
  constexpr unreadable_fields BAD{0, 0, listing_fault::bad_unreadable_line};
  const sector_run run = take_sector_run(line);
  if (!run.well_formed || !drop_prefix(line, page_format::UNREADABLE_TEXT) ||
      !is_cause_text(line)) {
    return BAD;
  }
  const listing_fault fault = judge_run(run, listing_fault::bad_unreadable_line);
  if (fault != listing_fault::none) return {0, 0, fault};
  return {run.first.value, run.last.value, listing_fault::none};
}

namespace {

constexpr char ESC = '\x1b';

// The length of the SGR sequence at `at` in `line`; 0 where none starts there.
std::size_t sgr_length(std::string_view line, std::size_t at) {
  if (line[at] != ESC || at + 1 >= line.size() || line[at + 1] != '[') return 0;
  std::size_t end = at + 2;
  while (end < line.size() && ((line[end] >= '0' && line[end] <= '9') || line[end] == ';')) ++end;
  return end < line.size() && line[end] == 'm' ? end + 1 - at : 0;
}

}  // namespace

std::string_view without_colour(std::string_view line, std::vector<char>& scratch) {
  if (std::memchr(line.data(), ESC, line.size()) == nullptr) return line;
  scratch.clear();
  for (std::size_t at = 0; at < line.size();) {
    const std::size_t sgr = sgr_length(line, at);
    if (sgr != 0) {
      at += sgr;
      continue;
    }
    scratch.push_back(line[at++]);
  }
  return {scratch.data(), scratch.size()};
}

std::string_view without_outer_colour(std::string_view line) {
  for (std::size_t sgr = 0; !line.empty() && (sgr = sgr_length(line, 0)) != 0;) {
    line.remove_prefix(sgr);
  }
  for (;;) {
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::size_t esc = line.rfind(ESC);
    if (esc == std::string_view::npos || sgr_length(line, esc) != line.size() - esc) return line;
    line.remove_suffix(line.size() - esc);
  }
}

bool is_other_line(std::string_view line) {
  return line.starts_with(" was  * ") || line.starts_with("  was  * ");
}

namespace {

// One cell of a line of OTHER's bytes: true where it is well formed; `ended` once a "--" has
// been read, after which only "--" may follow.
bool read_other_cell(const char* cell, std::size_t i, unsigned char file, unsigned char& undone,
                     bool& ended, bool& any) {
  if (cell[0] == ' ' && cell[1] == ' ' && cell[2] == ' ') return !ended;
  if (cell[2] != page_format::cell_separator(i)) return false;
  any = true;
  if (cell[0] == '-' && cell[1] == '-') {
    ended = true;
    return true;
  }
  const unsigned high = cell_digit(cell[0]);
  const unsigned low = cell_digit(cell[1]);
  if (ended || ((high | low) & NOT_HEX) != 0) return false;
  const auto value = static_cast<unsigned char>(high << 4 | low);
  // A cell that shows FILE's own byte would be no difference.
  if (value == file) return false;
  undone = value;
  return true;
}

}  // namespace

listing_fault read_other_line(std::string_view line, std::size_t index, std::size_t expected,
                              const unsigned char* file, unsigned char* undone) {
  const bool wide = index >= page_format::NARROW_LINES;
  if (!line.starts_with(wide ? "  was  * " : " was  * ")) return listing_fault::bad_other_line;
  if (wide) line.remove_prefix(1);
  if (line.size() != SHOWN_AT + expected + 1 ||
      line.substr(DIVIDER_AT, DIVIDER.size()) != DIVIDER || line.back() != '*') {
    return listing_fault::bad_other_line;
  }
  bool ended = false;
  bool any = false;
  for (std::size_t i = 0; i < LINE_BYTES; ++i) {
    const char* cell = line.data() + HEX_FIELD_AT + 3 * i;
    if (i >= expected) {
      if (cell[0] != ' ' || cell[1] != ' ' || cell[2] != ' ') return listing_fault::bad_other_line;
      continue;
    }
    if (!read_other_cell(cell, i, file[i], undone[i], ended, any)) {
      return listing_fault::bad_other_line;
    }
  }
  return any ? listing_fault::none : listing_fault::bad_other_line;
}

bool looks_like_dump_line(std::string_view line) {
  // A four-digit offset (0x1000 up) takes a column more.
  const std::size_t digits = line.size() > PREFIX_LENGTH && line.substr(5, 4) == "  * " ? 4 : 3;
  if (line.size() < PREFIX_LENGTH || line[0] != ' ' || line.substr(digits + 1, 4) != "  * ") {
    return false;
  }
  for (std::size_t i = 1; i <= digits; ++i) {
    if (line[i] != ' ' && digit_value(line[i], 16) >= 16) return false;
  }
  return true;
}

listing_fault read_dump_line(std::string_view line, std::size_t index, std::size_t expected,
                             unsigned char* out) {
  // A wide line (offset 0x1000 up) is a narrow one after a space of its own.
  const bool wide = index >= page_format::NARROW_LINES;
  const std::string_view whole = line;
  if (wide) line.remove_prefix(line.starts_with(' ') ? 1 : line.size());
  if (expected == LINE_BYTES && line.size() == FULL_LINE_TEXT &&
      read_full_dump_line(line.data(), index, out)) {
    return listing_fault::none;
  }
  // Anything else is read cell by cell, to name the fault or to take a short last line.
  const auto wide_prefix = page_format::wide_line_prefix(index);
  const char* prefix = wide ? wide_prefix.data() : LINE_PREFIXES[index].data();
  if (line.size() < PREFIX_LENGTH || std::memcmp(line.data(), prefix, PREFIX_LENGTH) != 0) {
    return looks_like_dump_line(whole) ? listing_fault::wrong_offset : listing_fault::bad_dump_line;
  }
  if (line.size() <= SHOWN_AT || line.substr(DIVIDER_AT, DIVIDER.size()) != DIVIDER) {
    return listing_fault::bad_dump_line;
  }
  std::size_t filled = 0;
  bool blank_seen = false;
  for (std::size_t i = 0; i < LINE_BYTES; ++i) {
    const char* cell = line.data() + HEX_FIELD_AT + 3 * i;
    if (cell[0] == ' ' && cell[1] == ' ' && cell[2] == ' ') {
      blank_seen = true;
      continue;
    }
    if (cell[2] != page_format::cell_separator(i)) return listing_fault::bad_dump_line;
    const unsigned high = cell_digit(cell[0]);
    const unsigned low = cell_digit(cell[1]);
    if (((high | low) & NOT_HEX) != 0) return listing_fault::bad_hex_digit;
    if (blank_seen) return listing_fault::blank_cell;
    out[filled++] = static_cast<unsigned char>(high << 4 | low);
  }
  // The character column is not compared with the cells, but it has one character per cell.
  if (line.back() != '*' || line.size() - SHOWN_AT - 1 != filled) {
    return listing_fault::bad_dump_line;
  }
  return filled == expected ? listing_fault::none : listing_fault::length_mismatch;
}

bool dump_line_shows(std::string_view line, std::size_t index, const unsigned char* bytes,
                     std::size_t count) {
  if (index >= page_format::NARROW_LINES) line.remove_prefix(1);
  const char* shown = line.data() + SHOWN_AT;
  for (std::size_t i = 0; i < count; ++i) {
    if (shown[i] != page_text::SHOWN_AS[bytes[i]]) return false;
  }
  return true;
}
