#include "restore/full_line_reader.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "list/page_format.h"
#include "list/page_text.h"
#include "restore/line_readers.h"
#include "system/cpu_features.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TULVO_X86 1
#endif

namespace {

using dump_columns::DIVIDER_AT;
using dump_columns::SHOWN_AT;
using dump_columns::STAR_AT;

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
    for (auto& part : *kind) part.fill(0x80);
  }
  for (std::size_t cell = 0; cell < LINE_BYTES; ++cell) {
    for (std::size_t column = 3 * cell; column < 3 * cell + 3; ++column) {
      auto& kind = column % 3 == 0 ? g.high : column % 3 == 1 ? g.low : g.separator;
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

__attribute__((target("ssse3"))) __m128i gather(
    const __m128i (&parts)[3], const std::array<std::array<std::uint8_t, 16>, 3>& at) {
  return _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(parts[0], load128(at[0].data())),
                                   _mm_shuffle_epi8(parts[1], load128(at[1].data()))),
                      _mm_shuffle_epi8(parts[2], load128(at[2].data())));
}

// Digit values of 16 hex digits (either case); `valid` gets all ones where a byte is one.
__attribute__((target("ssse3"))) __m128i digit_values(__m128i digits, __m128i& valid) {
  const __m128i decimal = _mm_sub_epi8(digits, _mm_set1_epi8('0'));
  const __m128i letter =
      _mm_sub_epi8(_mm_or_si128(digits, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
  const __m128i is_decimal = _mm_cmpeq_epi8(_mm_min_epu8(decimal, _mm_set1_epi8(9)), decimal);
  const __m128i is_letter = _mm_cmpeq_epi8(_mm_min_epu8(letter, _mm_set1_epi8(5)), letter);
  valid = _mm_or_si128(is_decimal, is_letter);
  return _mm_or_si128(_mm_and_si128(is_decimal, decimal),
                      _mm_and_si128(is_letter, _mm_add_epi8(letter, _mm_set1_epi8(10))));
}

__attribute__((target("ssse3"))) bool decode_cells_ssse3(const char* cells, unsigned char* out) {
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
  return _mm_movemask_epi8(right) == 0xffff;
}

// A byte shows as itself from 0x20 to 0x7e, as '.' otherwise. Adding 0x60 takes that range to
// -128..-34 and every other byte above it, so one signed compare tells them apart; the shown
// byte is then '.' with the bits where a printable byte differs from '.' flipped.
__attribute__((target("ssse3"))) bool shows_ssse3(const char* shown, const unsigned char* bytes) {
  const __m128i values = load128(bytes);
  const __m128i printable =
      _mm_cmpgt_epi8(_mm_set1_epi8(-33), _mm_add_epi8(values, _mm_set1_epi8(0x60)));
  const __m128i dots = _mm_set1_epi8('.');
  const __m128i expected =
      _mm_xor_si128(dots, _mm_and_si128(printable, _mm_xor_si128(values, dots)));
  return _mm_movemask_epi8(_mm_cmpeq_epi8(expected, load128(shown))) == 0xffff;
}

#endif

// The character column is not compared with the cells, but where the caller has not looked for
// the line's end it must hold none: no LF.
// Eight bytes at a time: a byte of x ^ LFS is zero where the byte is an LF.
bool shows_no_lf(const char* shown) {
  constexpr std::uint64_t LFS = 0x0a0a0a0a0a0a0a0a;
  constexpr std::uint64_t ONES = 0x0101010101010101;
  constexpr std::uint64_t HIGHS = 0x8080808080808080;
  std::uint64_t halves[2];
  std::memcpy(halves, shown, sizeof halves);
  std::uint64_t zero_bytes = 0;
  for (const std::uint64_t half : halves) {
    const std::uint64_t x = half ^ LFS;
    zero_bytes |= (x - ONES) & ~x & HIGHS;
  }
  return zero_bytes == 0;
}

// The offset columns of line `index`: from the table, or made for a wide line.
bool has_prefix(const char* line, std::size_t index) {
  if (index < page_format::NARROW_LINES) {
    return std::memcmp(line, page_format::LINE_PREFIXES[index].data(),
                       page_format::PREFIX_LENGTH) == 0;
  }
  const auto prefix = page_format::wide_line_prefix(index);
  return std::memcmp(line, prefix.data(), page_format::PREFIX_LENGTH) == 0;
}

}  // namespace

bool read_full_cells_portable(const char* cells, unsigned char* out) {
  unsigned faults = 0;
  for (std::size_t i = 0; i < LINE_BYTES; ++i) {
    const unsigned high = cell_digit(cells[3 * i]);
    const unsigned low = cell_digit(cells[3 * i + 1]);
    faults |= high | low | (cells[3 * i + 2] == page_format::cell_separator(i) ? 0 : NOT_HEX);
    out[i] = static_cast<unsigned char>(high << 4 | low);
  }
  return (faults & NOT_HEX) == 0;
}

bool read_full_cells_ssse3(const char* cells, unsigned char* out) {
#ifdef TULVO_X86
  return decode_cells_ssse3(cells, out);
#else
  return read_full_cells_portable(cells, out);
#endif
}

bool full_line_shows_portable(const char* shown, const unsigned char* bytes) {
  unsigned differs = 0;
  for (std::size_t i = 0; i < LINE_BYTES; ++i) {
    differs |= static_cast<unsigned char>(page_text::SHOWN_AS[bytes[i]] ^ shown[i]);
  }
  return differs == 0;
}

bool full_line_shows_ssse3(const char* shown, const unsigned char* bytes) {
#ifdef TULVO_X86
  return shows_ssse3(shown, bytes);
#else
  return full_line_shows_portable(shown, bytes);
#endif
}

namespace {

// Everything of a full line but its cells.
bool is_framed(const char* line, std::size_t index) {
  return has_prefix(line, index) &&
         std::memcmp(line + DIVIDER_AT, page_format::DIVIDER.data(), page_format::DIVIDER.size()) ==
             0 &&
         line[STAR_AT] == '*' && shows_no_lf(line + SHOWN_AT);
}

using cells_decoder = bool (*)(const char* cells, unsigned char* out);
using shown_test = bool (*)(const char* shown, const unsigned char* bytes);

// The run reader's loop, for each way of decoding cells and whether character columns are
// compared: the wrappers below flatten it, so that the decoder and the compare are inlined into
// the loop rather than called for every line.
template <cells_decoder decode, shown_test shows, bool looks_at_shown>
full_lines_run read_lines_with(const char* text, std::size_t size, std::size_t index,
                               std::size_t most, bool gap_first, unsigned char* out) {
  constexpr std::size_t LENGTH = page_format::FULL_LINE_LENGTH;
  // Counted in locals, which stay in registers: stores through `out` could alias a struct's.
  std::size_t consumed = 0;
  std::size_t lines = 0;
  std::size_t gaps = 0;
  std::size_t differing = 0;
  bool gap_due = gap_first;
  for (;;) {
    if (gap_due) {
      if (consumed == size || text[consumed] != page_format::PAIR_GAP) break;
      ++consumed;
      ++gaps;
      gap_due = false;
    }
    if (lines == most || size - consumed < LENGTH) break;
    const char* line = text + consumed;
    unsigned char* bytes = out + lines * LINE_BYTES;
    if (line[LENGTH - 2] != '\r' || line[LENGTH - 1] != '\n' || !is_framed(line, index + lines) ||
        !decode(line + page_format::HEX_FIELD_AT, bytes)) {
      break;
    }
    if constexpr (looks_at_shown) differing += shows(line + SHOWN_AT, bytes) ? 0 : 1;
    consumed += LENGTH;
    ++lines;
    // The second line of a pair has an LF above the next pair.
    gap_due = (index + lines) % 2 == 0;
    if (lines == most) break;
  }
  return {consumed, lines, gaps, gap_due, differing};
}

template <bool looks_at_shown>
__attribute__((flatten)) full_lines_run read_lines_portable(const char* text, std::size_t size,
                                                            std::size_t index, std::size_t most,
                                                            bool gap_first, unsigned char* out) {
  return read_lines_with<read_full_cells_portable, full_line_shows_portable, looks_at_shown>(
      text, size, index, most, gap_first, out);
}

#ifdef TULVO_X86
template <bool looks_at_shown>
__attribute__((target("ssse3"), flatten)) full_lines_run read_lines_ssse3(
    const char* text, std::size_t size, std::size_t index, std::size_t most, bool gap_first,
    unsigned char* out) {
  return read_lines_with<decode_cells_ssse3, shows_ssse3, looks_at_shown>(text, size, index, most,
                                                                          gap_first, out);
}
#endif

}  // namespace

bool read_full_dump_line(const char* line, std::size_t index, unsigned char* out) {
  if (!is_framed(line, index)) return false;
  const char* cells = line + page_format::HEX_FIELD_AT;
#ifdef TULVO_X86
  static const bool ssse3 = cpu_has_ssse3();  // asked once, on the first full line
  if (ssse3) return decode_cells_ssse3(cells, out);
#endif
  return read_full_cells_portable(cells, out);
}

full_lines_run read_full_lines(const char* text, std::size_t size, std::size_t index,
                               std::size_t most, bool gap_first, bool looks_at_shown,
                               unsigned char* out) {
#ifdef TULVO_X86
  static const bool ssse3 = cpu_has_ssse3();
  if (ssse3) {
    return looks_at_shown ? read_lines_ssse3<true>(text, size, index, most, gap_first, out)
                          : read_lines_ssse3<false>(text, size, index, most, gap_first, out);
  }
#endif
  return looks_at_shown ? read_lines_portable<true>(text, size, index, most, gap_first, out)
                        : read_lines_portable<false>(text, size, index, most, gap_first, out);
}
