#include "restore/line_readers.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "list/page_format.h"

namespace {

using page_format::DIVIDER;
using page_format::FULL_LINE_LENGTH;
using page_format::HEX_FIELD_AT;
using page_format::HEX_FIELD_LENGTH;
using page_format::LINE_PREFIXES;
using page_format::PREFIX_LENGTH;

constexpr std::string_view FILE_LABEL = page_format::PAGE_START.substr(3);      // " File: "
constexpr std::string_view LENGTH_LABEL = page_format::LENGTH_LABEL.substr(2);  // "  Length: "
using dump_columns::DIVIDER_AT;
using dump_columns::FULL_LINE_TEXT;
using dump_columns::SHOWN_AT;

// Numbers in headers and repeat lines are the renderer's own: lower-case hex, no leading zero.
unsigned digit_value(char c, unsigned base) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (base == 16 && c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  return base;
}

struct number {
  std::uint64_t value;
  bool valid;     // one digit at least, and no leading zero
  bool overflow;  // above 2^64 - 1
};

// The base is a constant so that the overflow test divides by a constant.
template <unsigned base>
number to_number(std::string_view digits) {
  number n{0, !digits.empty() && (digits.size() == 1 || digits[0] != '0'), false};
  for (const char c : digits) {
    const unsigned d = digit_value(c, base);
    if (n.value > (UINT64_MAX - d) / base) n.overflow = true;
    n.value = n.value * base + d;
  }
  return n;
}

std::size_t trailing_digits(std::string_view text, unsigned base) {
  std::size_t n = 0;
  while (n < text.size() && digit_value(text[text.size() - 1 - n], base) < base) ++n;
  return n;
}

std::size_t leading_digits(std::string_view text, unsigned base) {
  std::size_t n = 0;
  while (n < text.size() && digit_value(text[n], base) < base) ++n;
  return n;
}

template <unsigned base>
number take_number_back(std::string_view& text) {
  const std::size_t n = trailing_digits(text, base);
  const number result = to_number<base>(text.substr(text.size() - n));
  text.remove_suffix(n);
  return result;
}

template <unsigned base>
number take_number_front(std::string_view& text) {
  const std::size_t n = leading_digits(text, base);
  const number result = to_number<base>(text.substr(0, n));
  text.remove_prefix(n);
  return result;
}

bool drop_suffix(std::string_view& text, std::string_view suffix) {
  if (!text.ends_with(suffix)) return false;
  text.remove_suffix(suffix.size());
  return true;
}

bool drop_prefix(std::string_view& text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return false;
  text.remove_prefix(prefix.size());
  return true;
}

// "LABEL%*d (%xh)": one number in decimal, right-aligned in `width` columns, and in hex.
struct number_pair {
  number decimal;
  number hex;
  bool well_formed;
};

number_pair take_pair_back(std::string_view& text, std::string_view label, std::size_t width) {
  number_pair pair{};
  if (!drop_suffix(text, "h)")) return pair;
  pair.hex = take_number_back<16>(text);
  if (!drop_suffix(text, " (")) return pair;
  const std::size_t digits = trailing_digits(text, 10);
  pair.decimal = take_number_back<10>(text);
  for (std::size_t column = digits; column < width; ++column) {
    if (!drop_suffix(text, " ")) return pair;
  }
  pair.well_formed = drop_suffix(text, label) && pair.decimal.valid && pair.hex.valid;
  return pair;
}

listing_fault judge_pair(const number_pair& pair, std::uint64_t low, std::uint64_t high,
                         listing_fault out_of_range) {
  if (pair.decimal.overflow || pair.hex.overflow) return out_of_range;
  if (pair.decimal.value != pair.hex.value) return listing_fault::numbers_disagree;
  if (pair.decimal.value < low || pair.decimal.value > high) return out_of_range;
  return listing_fault::none;
}

}  // namespace

bool has_file_label(std::string_view line) {
  return line.starts_with(FILE_LABEL);
}

header_fields read_header_line(std::string_view line, std::size_t sector_size) {
  const number_pair length = take_pair_back(line, LENGTH_LABEL, 3);
  // The sector's pair ends in the "h)" that LENGTH_LABEL leaves on the line.
  const number_pair sector = take_pair_back(line, page_format::SECTOR_LABEL, 4);
  if (!length.well_formed || !sector.well_formed || !has_file_label(line) ||
      line.size() < FILE_LABEL.size() + NAME_SIZE) {
    return {0, 0, listing_fault::bad_page_header};
  }
  listing_fault fault = judge_pair(sector, 1, UINT64_MAX, listing_fault::sector_out_of_range);
  if (fault == listing_fault::none) {
    // Longer than the size in force (or past any number): the message says which size that
    // is, for a listing made with another one. Length 0 is out of range at any size.
    fault = judge_pair(length, 1, sector_size, listing_fault::length_over_sector_size);
    const bool zero = !length.decimal.overflow && length.decimal.value == 0;
    if (fault == listing_fault::length_over_sector_size && zero) {
      fault = listing_fault::length_out_of_range;
    }
  }
  return {sector.decimal.value, static_cast<std::size_t>(length.decimal.value), fault};
}

namespace {

constexpr std::string_view ONE_SECTOR = " Sector ";
constexpr std::string_view SECTORS = " Sectors ";

// "Sector S (Sh)" or "Sectors S-E (Sh-Eh)", the opening of a repeat line and of an unreadable
// sectors line, taken off the front of `line`.
struct sector_run {
  number first;
  number last;
  number first_hex;
  number last_hex;
  bool several;
  bool well_formed;
};

sector_run take_sector_run(std::string_view& line) {
  sector_run run{};
  run.several = drop_prefix(line, SECTORS);
  if (!run.several && !drop_prefix(line, ONE_SECTOR)) return run;
  run.first = run.last = take_number_front<10>(line);
  if (run.several) {
    if (!drop_prefix(line, "-")) return run;
    run.last = take_number_front<10>(line);
  }
  if (!drop_prefix(line, " (")) return run;
  run.first_hex = run.last_hex = take_number_front<16>(line);
  if (run.several) {
    if (!drop_prefix(line, "h-")) return run;
    run.last_hex = take_number_front<16>(line);
  }
  run.well_formed = drop_prefix(line, "h)") && run.first.valid && run.last.valid &&
                    run.first_hex.valid && run.last_hex.valid;
  return run;
}

// The fault in a well-formed run's numbers, checked as every sector number is.
listing_fault judge_run(const sector_run& run, listing_fault malformed) {
  if (run.first.overflow || run.last.overflow || run.first_hex.overflow || run.last_hex.overflow) {
    return listing_fault::sector_out_of_range;
  }
  if (run.first.value != run.first_hex.value || run.last.value != run.last_hex.value) {
    return listing_fault::numbers_disagree;
  }
  if (run.several && run.last.value <= run.first.value) return malformed;
  return listing_fault::none;
}

// The system's text for an error: printable, as the page shows it (bytes above 0x7f are a
// message in another language's encoding).
bool is_cause_text(std::string_view text) {
  return !text.empty() && std::none_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
}

}  // namespace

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

namespace {

constexpr std::string_view FOUND = " Found at offset ";
constexpr std::string_view DIFFERS = " Differs from ";

/// " Sector S (Sh) of ": the sector and the rest of the line after it.
bool take_other_sector(std::string_view& line, std::uint64_t& sector) {
  if (line.starts_with(SECTORS)) return false;
  const sector_run run = take_sector_run(line);
  if (!run.well_formed || !drop_prefix(line, " of ")) return false;
  if (judge_run(run, listing_fault::bad_differs_line) != listing_fault::none) return false;
  sector = run.first.value;
  return true;
}

listing_fault check_found_line(std::string_view line, std::size_t count) {
  constexpr listing_fault BAD = listing_fault::bad_found_line;
  drop_prefix(line, FOUND);
  const number offset = take_number_front<16>(line);
  if (!offset.valid || offset.overflow || !drop_prefix(line, " (byte ")) return BAD;
  const number byte = take_number_front<10>(line);
  if (!byte.valid || byte.overflow || !drop_prefix(line, ")")) return BAD;
  std::uint64_t more = 0;
  if (drop_prefix(line, " and ")) {
    const number n = take_number_front<10>(line);
    if (!n.valid || n.overflow || n.value == 0 || !drop_prefix(line, " more")) return BAD;
    more = n.value;
  }
  // The first match starts in the page, and each of the others at a later offset of it.
  if (!line.empty() || offset.value >= count || byte.value < offset.value ||
      more > count - 1 - offset.value) {
    return BAD;
  }
  return listing_fault::none;
}

listing_fault check_differs_line(std::string_view line, std::size_t count) {
  constexpr listing_fault BAD = listing_fault::bad_differs_line;
  drop_prefix(line, DIFFERS);
  // The name may hold anything: the line is read from its end.
  if (drop_suffix(line, " of this sector")) {
    const number end = take_number_back<16>(line);
    if (!end.valid || end.overflow || end.value >= count ||
        !drop_suffix(line, ", which ends at offset ") || line.empty()) {
      return BAD;
    }
    return listing_fault::none;
  }
  const number first = take_number_back<16>(line);
  if (!first.valid || first.overflow || !drop_suffix(line, ", first at offset ")) return BAD;
  const bool one = drop_suffix(line, " byte");
  if (!one && !drop_suffix(line, " bytes")) return BAD;
  const number bytes = take_number_back<10>(line);
  if (!bytes.valid || bytes.overflow || bytes.value == 0 || (bytes.value == 1) != one ||
      !drop_suffix(line, " in ") || line.empty() || first.value >= count ||
      bytes.value > count - first.value) {
    return BAD;
  }
  return listing_fault::none;
}

}  // namespace

bool is_note_line(std::string_view line) {
  std::uint64_t sector = 0;
  return line.starts_with(FOUND) || line.starts_with(DIFFERS) || take_other_sector(line, sector);
}

listing_fault check_note_line(std::string_view line, std::uint64_t sector, std::size_t count) {
  if (line.starts_with(FOUND)) return check_found_line(line, count);
  if (line.starts_with(DIFFERS)) return check_differs_line(line, count);
  std::uint64_t named = 0;
  if (!take_other_sector(line, named) || named != sector) return listing_fault::bad_differs_line;
  // OTHER's name, then why its sector could not be read.
  const std::size_t because = line.find(page_format::UNREADABLE_TEXT);
  if (because == std::string_view::npos || because == 0 ||
      !is_cause_text(line.substr(because + page_format::UNREADABLE_TEXT.size()))) {
    return listing_fault::bad_differs_line;
  }
  return listing_fault::none;
}
