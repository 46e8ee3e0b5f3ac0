/*
 * Takes single listing lines apart into numbers and bytes, and turns a departure from the rendered
 * form into a listing_fault. Header lines are eaten from the right and repeat lines from the left,
 * by helpers that shorten a string_view as they match. Dump lines go first to a whole-line reader;
 * a line it turns down is read again cell by cell, to take it or find its fault. No state is kept
 * between calls, but a dump reader may write to `out` before it finds a fault, so those bytes
 * count only on success.
 */
#include "listing_lines.h"

#include <array>
#include <cstring>

#include "page_format.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TULVO_X86 1
#endif

namespace {

using page_format::DIVIDER;
using page_format::FULL_LINE_LENGTH;
using page_format::HEX_FIELD_AT;
using page_format::HEX_FIELD_LENGTH;
using page_format::LINE_END;
using page_format::LINE_PREFIXES;
using page_format::PREFIX_LENGTH;

constexpr std::string_view FILE_LABEL = page_format::PAGE_START.substr(3);      // " File: "
constexpr std::string_view LENGTH_LABEL = page_format::LENGTH_LABEL.substr(2);  // "  Length: "
constexpr std::size_t DIVIDER_AT = HEX_FIELD_AT + HEX_FIELD_LENGTH;
constexpr std::size_t SHOWN_AT = page_format::CHARACTERS_AT;
constexpr std::size_t FULL_LINE_TEXT = FULL_LINE_LENGTH - 2;  // without its CR LF
constexpr std::size_t LINE_STAR_AT = FULL_LINE_LENGTH - LINE_END.size();

// A cell's digit value; NOT_HEX marks every other byte, so that ORing values tests a whole line.
// Cells take upper case too: a cell edited by hand is data, and upper case is still hex.
constexpr unsigned NOT_HEX = 0x10;
constexpr auto CELL_DIGIT_VALUE = []() {
  std::array<std::uint8_t, 256> value{};
  // The mark is the bit just above 15, the largest digit value, so no OR of good digits can set it
  // and no OR can hide it.
  for (auto& v : value) v = NOT_HEX;
  for (std::uint8_t d = 0; d < 10; ++d) value['0' + d] = d;
  for (std::uint8_t d = 0; d < 6; ++d) value['a' + d] = value['A' + d] = 10 + d;
  return value;
}();

unsigned cell_digit(char c) {
  return CELL_DIGIT_VALUE[static_cast<unsigned char>(c)];
}

// Numbers in headers and repeat lines are the renderer's own: lower-case hex, no leading zero.
unsigned digit_value(char c, unsigned base) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (base == 16 && c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  // The base itself means "not a digit", so callers test for a result below `base`.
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
  // An empty run of digits is invalid, as is "012", while a lone "0" is valid. Overflow is tracked
  // apart from this, so that a well-written number that is too large gets a fault of its own.
  number n{0, !digits.empty() && (digits.size() == 1 || digits[0] != '0'), false};
  for (const char c : digits) {
    const unsigned d = digit_value(c, base);
    // Tested before the multiplication, which would wrap. In base 10 with 1844674407370955161 so
    // far, a next digit 5 gives exactly 2^64 - 1 and passes; with 6 the limit drops to
    // 1844674407370955160 and the flag is set. It stays set, and the value then means nothing.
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

// Cuts the number off the end of `text`. Where no digit stands there, `text` stays as it is and
// the result is not valid.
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

// Matches from the last character back to the label, so whatever stands before the label is never
// looked at. Each early return leaves well_formed false and `text` partly eaten; the caller must
// then give the line up.
number_pair take_pair_back(std::string_view& text, std::string_view label, std::size_t width) {
  number_pair pair{};
  if (!drop_suffix(text, "h)")) return pair;
  pair.hex = take_number_back<16>(text);
  if (!drop_suffix(text, " (")) return pair;
  const std::size_t digits = trailing_digits(text, 10);
  pair.decimal = take_number_back<10>(text);
  // Exactly the padding is dropped: 12 in a width of 4 must have two spaces before it, and a
  // number of four or more digits none. A space too few or too many makes the label fail to match.
  for (std::size_t column = digits; column < width; ++column) {
    if (!drop_suffix(text, " ")) return pair;
  }
  pair.well_formed = drop_suffix(text, label) && pair.decimal.valid && pair.hex.valid;
  return pair;
}

listing_fault judge_pair(const number_pair& pair, std::uint64_t low, std::uint64_t high,
                         listing_fault out_of_range) {
  // Overflow is judged first because wrapped values can't be compared. Then "12 (dh)" disagrees,
  // as dh is 13, and only a pair that agrees is held to the range.
  if (pair.decimal.overflow || pair.hex.overflow) return out_of_range;
  if (pair.decimal.value != pair.hex.value) return listing_fault::numbers_disagree;
  if (pair.decimal.value < low || pair.decimal.value > high) return out_of_range;
  return listing_fault::none;
}

#ifdef TULVO_X86

// The 48 columns of cells, loaded as three vectors, hold each cell's high digit, low digit and
// separator at fixed places; a shuffle per vector gathers each kind into one vector of 16.
struct cell_gathers {
  std::array<std::array<std::uint8_t, 16>, 3> high;
  std::array<std::array<std::uint8_t, 16>, 3> low;
  std::array<std::array<std::uint8_t, 16>, 3> separator;
};

constexpr cell_gathers CELL_GATHERS = []() {
  cell_gathers g{};
  for (auto* kind : {&g.high, &g.low, &g.separator}) {
    // A shuffle index with its top bit set yields a zero byte. Places that a vector doesn't supply
    // are thus zero, and ORing the three shuffles keeps the one real character for each cell.
    for (auto& part : *kind) part.fill(0x80);
  }
  for (std::size_t cell = 0; cell < LINE_BYTES; ++cell) {
    for (std::size_t column = 3 * cell; column < 3 * cell + 3; ++column) {
      auto& kind = column % 3 == 0 ? g.high : column % 3 == 1 ? g.low : g.separator;
      // Cell 5 covers columns 15 to 17: its high digit is byte 15 of the first vector, its low
      // digit and separator are bytes 0 and 1 of the second.
      kind[column / 16][cell] = static_cast<std::uint8_t>(column % 16);
    }
  }
  return g;
}();

constexpr auto SEPARATORS = []() {
  std::array<char, 16> separators{};
  for (std::size_t cell = 0; cell < LINE_BYTES; ++cell) {
    separators[cell] = page_format::cell_separator(cell);
  }
  return separators;
}();

template <typename T>
__m128i load128(const T* data) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
}

// The attribute lets this function use SSSE3 even where the rest of the build may not, so it may
// run only after the processor check in read_full_cells.
__attribute__((target("ssse3"))) __m128i gather(
    const __m128i (&parts)[3], const std::array<std::array<std::uint8_t, 16>, 3>& at) {
  return _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(parts[0], load128(at[0].data())),
                                   _mm_shuffle_epi8(parts[1], load128(at[1].data()))),
                      _mm_shuffle_epi8(parts[2], load128(at[2].data())));
}

// Digit values of 16 hex digits (either case); `valid` gets all ones where a byte is one.
__attribute__((target("ssse3"))) __m128i digit_values(__m128i digits, __m128i& valid) {
  const __m128i decimal = _mm_sub_epi8(digits, _mm_set1_epi8('0'));
  // Setting bit 0x20 folds upper case onto lower: 'B' (42h) becomes 'b' (62h), which gives 1 here
  // and 11 once 10 is added below.
  const __m128i letter =
      _mm_sub_epi8(_mm_or_si128(digits, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
  // SSE2 has no unsigned byte "at most", so a byte equal to its minimum with 9 stands for it.
  // Characters below '0' wrapped to large values in the subtraction and fail the same test.
  const __m128i is_decimal = _mm_cmpeq_epi8(_mm_min_epu8(decimal, _mm_set1_epi8(9)), decimal);
  const __m128i is_letter = _mm_cmpeq_epi8(_mm_min_epu8(letter, _mm_set1_epi8(5)), letter);
  valid = _mm_or_si128(is_decimal, is_letter);
  return _mm_or_si128(_mm_and_si128(is_decimal, decimal),
                      _mm_and_si128(is_letter, _mm_add_epi8(letter, _mm_set1_epi8(10))));
}

__attribute__((target("ssse3"))) bool read_full_cells_ssse3(const char* cells, unsigned char* out) {
  const __m128i parts[3] = {load128(cells), load128(cells + 16), load128(cells + 32)};
  __m128i high_valid;
  __m128i low_valid;
  const __m128i high = digit_values(gather(parts, CELL_GATHERS.high), high_valid);
  const __m128i low = digit_values(gather(parts, CELL_GATHERS.low), low_valid);
  const __m128i separators_right =
      _mm_cmpeq_epi8(gather(parts, CELL_GATHERS.separator), load128(SEPARATORS.data()));
  // Values are at most 15, so the 16-bit shift moves no bits between bytes.
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_or_si128(_mm_slli_epi16(high, 4), low));
  const __m128i right = _mm_and_si128(_mm_and_si128(high_valid, low_valid), separators_right);
  // One mask bit per cell, so all 16 must be set. `out` has been written by now, whatever the
  // answer.
  return _mm_movemask_epi8(right) == 0xffff;
}

#endif

bool read_full_cells_portable(const char* cells, unsigned char* out) {
  unsigned faults = 0;
  for (std::size_t i = 0; i < LINE_BYTES; ++i) {
    const unsigned high = cell_digit(cells[3 * i]);
    const unsigned low = cell_digit(cells[3 * i + 1]);
    // Faults are gathered without leaving the loop: a bad digit brings NOT_HEX from the table, a
    // wrong separator adds it here, and one test at the end covers all 48 columns.
    faults |= high | low | (cells[3 * i + 2] == page_format::cell_separator(i) ? 0 : NOT_HEX);
    out[i] = static_cast<unsigned char>(high << 4 | low);
  }
  return (faults & NOT_HEX) == 0;
}

bool read_full_cells(const char* cells, unsigned char* out) {
#ifdef TULVO_X86
  // Asked at run time, since an x86 processor need not have SSSE3. Both readers accept the same
  // cells and give the same bytes for them, so a change to one must be made to the other.
  if (__builtin_cpu_supports("ssse3")) return read_full_cells_ssse3(cells, out);
#endif
  return read_full_cells_portable(cells, out);
}

// The character column is not compared with the cells, but where the caller has not looked for
// the line's end it must hold none: no LF.
bool shows_no_lf(const char* shown) {
  bool lf = false;
  for (std::size_t i = 0; i < LINE_BYTES; ++i) lf |= shown[i] == '\n';
  return !lf;
}

}  // namespace

// Compares at fixed places without knowing a length: the caller must vouch that a full line's text
// can be read at `line` and that `index` has an entry in LINE_PREFIXES.
bool read_full_dump_line(const char* line, std::size_t index, unsigned char* out) {
  return std::memcmp(line, LINE_PREFIXES[index].data(), PREFIX_LENGTH) == 0 &&
         std::memcmp(line + DIVIDER_AT, DIVIDER.data(), DIVIDER.size()) == 0 &&
         line[LINE_STAR_AT] == '*' && shows_no_lf(line + SHOWN_AT) &&
         read_full_cells(line + HEX_FIELD_AT, out);
}

bool has_file_label(std::string_view line) {
  return line.starts_with(FILE_LABEL);
}

header_fields read_header_line(std::string_view line) {
  // The length stands last on the line, so it must be taken first; the sector's pair ends the text
  // only once the length and its label are gone.
  const number_pair length = take_pair_back(line, LENGTH_LABEL, 3);
  // The sector's pair ends in the "h)" that LENGTH_LABEL leaves on the line.
  const number_pair sector = take_pair_back(line, page_format::SECTOR_LABEL, 4);
  if (!length.well_formed || !sector.well_formed || !has_file_label(line) ||
      line.size() < FILE_LABEL.size() + NAME_SIZE) {
    return {0, 0, listing_fault::bad_page_header};
  }
  // The sector is judged before the length, so where both are wrong the sector's fault is the one
  // given. Sectors count from 1, which makes 0 out of range.
  listing_fault fault = judge_pair(sector, 1, UINT64_MAX, listing_fault::sector_out_of_range);
  if (fault == listing_fault::none) {
    fault = judge_pair(length, 1, SECTOR_SIZE, listing_fault::length_out_of_range);
  }
  return {sector.decimal.value, static_cast<std::size_t>(length.decimal.value), fault};
}

repeat_fields read_repeat_line(std::string_view line) {
  constexpr repeat_fields BAD{0, 0, 0, listing_fault::bad_repeat_line};
  // The plural form is told by its "s": " Sectors " can't match " Sector ", whose eighth character
  // is a space.
  const bool run = drop_prefix(line, " Sectors ");
  if (!run && !drop_prefix(line, " Sector ")) return BAD;
  const number first = take_number_front<10>(line);
  // A single sector is treated as a run that ends where it starts, so the checks below serve both
  // forms.
  number last = first;
  if (run) {
    if (!drop_prefix(line, "-")) return BAD;
    last = take_number_front<10>(line);
  }
  if (!drop_prefix(line, " (")) return BAD;
  const number first_hex = take_number_front<16>(line);
  number last_hex = first_hex;
  if (run) {
    if (!drop_prefix(line, "h-")) return BAD;
    last_hex = take_number_front<16>(line);
  }
  if (!drop_prefix(line, run ? "h) are the same as sector " : "h) is the same as sector ")) {
    return BAD;
  }
  const number same_as = take_number_front<10>(line);
  if (!line.empty() || !first.valid || !last.valid || !first_hex.valid || !last_hex.valid ||
      !same_as.valid) {
    return BAD;
  }
  // Reached only with the whole shape matched. Overflow goes before the comparison of decimal with
  // hex, since two wrapped values could agree by chance.
  if (first.overflow || last.overflow || first_hex.overflow || last_hex.overflow ||
      same_as.overflow) {
    return {0, 0, 0, listing_fault::sector_out_of_range};
  }
  if (first.value != first_hex.value || last.value != last_hex.value) {
    return {0, 0, 0, listing_fault::numbers_disagree};
  }
  // A run has two sectors at least: "10-12 (ah-ch)" passes, while "10-10 (ah-ah)" should have been
  // written in the singular and is bad.
  if (run && last.value <= first.value) return BAD;
  return {first.value, last.value, same_as.value, listing_fault::none};
}

bool looks_like_dump_line(std::string_view line) {
  if (line.size() < PREFIX_LENGTH || line[0] != ' ' || line.substr(4, 4) != "  * ") return false;
  for (std::size_t i = 1; i < 4; ++i) {
    if (line[i] != ' ' && digit_value(line[i], 16) >= 16) return false;
  }
  return true;
}

listing_fault read_dump_line(std::string_view line, std::size_t index, std::size_t expected,
                             unsigned char* out) {
  if (expected == LINE_BYTES && line.size() == FULL_LINE_TEXT &&
      read_full_dump_line(line.data(), index, out)) {
    return listing_fault::none;
  }
  // Anything else is read cell by cell, to name the fault or to take a short last line.
  if (line.size() < PREFIX_LENGTH ||
      std::memcmp(line.data(), LINE_PREFIXES[index].data(), PREFIX_LENGTH) != 0) {
    // A line that has the shape but another offset, such as "  20  * " where index 1 calls for
    // 10h, is told apart from one that is no dump line.
    return looks_like_dump_line(line) ? listing_fault::wrong_offset : listing_fault::bad_dump_line;
  }
  // The length test comes first: it keeps the divider and all 16 cells, read by position below,
  // inside the line.
  if (line.size() <= SHOWN_AT || line.substr(DIVIDER_AT, DIVIDER.size()) != DIVIDER) {
    return listing_fault::bad_dump_line;
  }
  std::size_t filled = 0;
  bool blank_seen = false;
  for (std::size_t i = 0; i < LINE_BYTES; ++i) {
    const char* cell = line.data() + HEX_FIELD_AT + 3 * i;
    if (cell[0] == ' ' && cell[1] == ' ' && cell[2] == ' ') {
      // Blanks may only follow the last byte. With cells 0 to 4 filled and 5 blank, a good cell 6
      // is reported as blank_cell.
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
  // The line is sound in itself here, so a wrong count is a matter of the page: 5 bytes shown
  // where the header's length calls for 16.
  return filled == expected ? listing_fault::none : listing_fault::length_mismatch;
}
