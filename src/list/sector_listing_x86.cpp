// Full dump lines from byte shuffles. Each of a line's 80 columns but the last LF is a hex digit
// of the low or high eight bytes, a shown character, or a fixed character; pshufb picks the
// first three and the fixed ones are ORed over them.
#include "list/sector_listing_x86.h"

#ifdef TULVO_X86

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include "list/page_format.h"

namespace {

using namespace page_format;

// A full line is built as five 16-column parts and its closing LF. Each column takes a hex digit
// of the low or the high eight bytes, a shown character, or a fixed character: the shuffles
// pick the first three (index 0x80 gives zero) and FIXED is ORed over them. The offset prefix
// differs by line, so PART0_FIXED holds the first part's fixed columns for each narrow line (a
// sector of up to 4096 bytes has only those); a wide line, one column further right after its
// extra leading space, takes them from WIDE_PART0_FIXED and its first offset digit.
constexpr std::size_t LINE_PARTS = 5;

struct line_shuffles {
  std::array<std::array<std::uint8_t, 16>, LINE_PARTS> from_low;
  std::array<std::array<std::uint8_t, 16>, LINE_PARTS> from_high;
  std::array<std::array<std::uint8_t, 16>, LINE_PARTS> from_shown;
  std::array<std::array<char, 16>, LINE_PARTS> fixed;
};

constexpr line_shuffles LINE_SHUFFLES = []() {
  line_shuffles s{};
  for (std::size_t column = 0; column < 16 * LINE_PARTS; ++column) {
    const std::size_t part = column / 16;
    const std::size_t lane = column % 16;
    s.from_low[part][lane] = s.from_high[part][lane] = s.from_shown[part][lane] = 0x80;
    s.fixed[part][lane] = 0;
    if (column >= CHARACTERS_AT + LINE_BYTES) {
      s.fixed[part][lane] = LINE_END[column - CHARACTERS_AT - LINE_BYTES];
    } else if (column >= CHARACTERS_AT) {
      s.from_shown[part][lane] = static_cast<std::uint8_t>(column - CHARACTERS_AT);
    } else if (column >= HEX_FIELD_AT + HEX_FIELD_LENGTH) {
      s.fixed[part][lane] = DIVIDER[column - HEX_FIELD_AT - HEX_FIELD_LENGTH];
    } else if (column >= HEX_FIELD_AT) {
      const std::size_t cell = (column - HEX_FIELD_AT) / 3;
      const std::size_t digit = (column - HEX_FIELD_AT) % 3;
      if (digit == 2) {
        s.fixed[part][lane] = cell_separator(cell);
      } else if (cell < 8) {
        s.from_low[part][lane] = static_cast<std::uint8_t>(2 * cell + digit);
      } else {
        s.from_high[part][lane] = static_cast<std::uint8_t>(2 * (cell - 8) + digit);
      }
    }
  }
  return s;
}();

constexpr auto PART0_FIXED = []() {
  std::array<std::array<char, 16>, NARROW_LINES> fixed{};
  for (std::size_t line = 0; line < NARROW_LINES; ++line) {
    fixed[line] = LINE_SHUFFLES.fixed[0];
    for (std::size_t i = 0; i < PREFIX_LENGTH; ++i) fixed[line][i] = LINE_PREFIXES[line][i];
  }
  return fixed;
}();

static_assert(FULL_LINE_LENGTH == 16 * LINE_PARTS + 1, "five parts and the LF make a line");
static_assert(HEX_FIELD_AT + std::size_t{3} * 8 == 32,
              "parts 0 and 1 show exactly the low eight bytes");

template <typename T>
__m128i load128(const T& array) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(array.data()));
}

void store128(char* out, __m128i value) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), value);
}

// The five parts of the full line showing `input`, whose first part's fixed columns are given.
__attribute__((target("ssse3"))) void build_line_parts(__m128i input, __m128i part0_fixed,
                                                       __m128i (&parts)[LINE_PARTS]) {
  const __m128i nibble = _mm_set1_epi8(0x0f);
  const __m128i digits = load128(std::string_view(HEX_DIGITS));
  const __m128i high = _mm_shuffle_epi8(digits, _mm_and_si128(_mm_srli_epi16(input, 4), nibble));
  const __m128i low = _mm_shuffle_epi8(digits, _mm_and_si128(input, nibble));
  const __m128i pairs_low = _mm_unpacklo_epi8(high, low);
  const __m128i pairs_high = _mm_unpackhi_epi8(high, low);
  // Signed compare: bytes from 0x80 up are negative, so they fail "greater than 0x1f".
  const __m128i printable = _mm_andnot_si128(_mm_cmpeq_epi8(input, _mm_set1_epi8(0x7f)),
                                             _mm_cmpgt_epi8(input, _mm_set1_epi8(0x1f)));
  const __m128i shown = _mm_or_si128(_mm_and_si128(printable, input),
                                     _mm_andnot_si128(printable, _mm_set1_epi8('.')));
  const auto& s = LINE_SHUFFLES;
  const auto pick = [](__m128i from, const auto& control) __attribute__((target("ssse3"))) {
    return _mm_shuffle_epi8(from, load128(control));
  };
  parts[0] = _mm_or_si128(pick(pairs_low, s.from_low[0]), part0_fixed);
  parts[1] = _mm_or_si128(pick(pairs_low, s.from_low[1]), load128(s.fixed[1]));
  parts[2] = _mm_or_si128(pick(pairs_high, s.from_high[2]), load128(s.fixed[2]));
  parts[3] =
      _mm_or_si128(_mm_or_si128(pick(pairs_high, s.from_high[3]), pick(shown, s.from_shown[3])),
                   load128(s.fixed[3]));
  parts[4] = _mm_or_si128(pick(shown, s.from_shown[4]), load128(s.fixed[4]));
}

// The first part's fixed columns of a wide line, whose leading space is written before it, by
// its offset's low three digits (line % NARROW_LINES); the first digit is ORed in as it is
// written.
constexpr auto WIDE_PART0_FIXED = []() {
  std::array<std::array<char, 16>, NARROW_LINES> fixed{};
  for (std::size_t line = 0; line < NARROW_LINES; ++line) {
    fixed[line] = LINE_SHUFFLES.fixed[0];
    const auto prefix = wide_line_prefix(line);
    for (std::size_t i = 1; i < PREFIX_LENGTH; ++i) fixed[line][i] = prefix[i];
  }
  return fixed;
}();

static_assert(wide_line_prefix(NARROW_LINES)[0] == '1' && NARROW_LINES * 16 == 0x1000,
              "a wide line's first digit is line / NARROW_LINES");

// A wide line's first part's fixed columns, its offset's first digit included.
__attribute__((target("ssse3"))) __m128i wide_part0_fixed(std::size_t line) {
  return _mm_or_si128(load128(WIDE_PART0_FIXED[line % NARROW_LINES]),
                      _mm_cvtsi32_si128(HEX_DIGITS[line / NARROW_LINES]));
}

__attribute__((target("ssse3"))) char* put_full_line_ssse3(char* out, const unsigned char* bytes,
                                                           __m128i part0_fixed) {
  __m128i parts[LINE_PARTS];
  build_line_parts(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)), part0_fixed, parts);
  for (std::size_t part = 0; part < LINE_PARTS; ++part) store128(out + 16 * part, parts[part]);
  out[16 * LINE_PARTS] = '\n';
  return out + FULL_LINE_LENGTH;
}

}  // namespace

__attribute__((target("ssse3"))) char* put_full_lines_ssse3(char* out, const unsigned char* bytes,
                                                            std::size_t lines) {
  const std::size_t narrow = std::min(lines, NARROW_LINES);
  for (std::size_t line = 0; line < narrow; ++line) {
    if (line % 2 == 0) *out++ = '\n';
    out = put_full_line_ssse3(out, bytes + line * LINE_BYTES, load128(PART0_FIXED[line]));
  }
  for (std::size_t line = narrow; line < lines; ++line) {
    if (line % 2 == 0) *out++ = '\n';
    *out++ = ' ';
    out = put_full_line_ssse3(out, bytes + line * LINE_BYTES, wide_part0_fixed(line));
  }
  return out;
}

namespace {

// The same parts, written with two 32-byte stores and one of 16: fewer stores pay on AVX2.
__attribute__((target("avx2"))) char* put_full_line_avx2(char* out, const unsigned char* bytes,
                                                         __m128i part0_fixed) {
  __m128i parts[LINE_PARTS];
  build_line_parts(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)), part0_fixed, parts);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_set_m128i(parts[1], parts[0]));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), _mm256_set_m128i(parts[3], parts[2]));
  store128(out + 64, parts[4]);
  out[16 * LINE_PARTS] = '\n';
  return out + FULL_LINE_LENGTH;
}

}  // namespace

__attribute__((target("avx2"))) char* put_full_lines_avx2(char* out, const unsigned char* bytes,
                                                          std::size_t lines) {
  const std::size_t narrow = std::min(lines, NARROW_LINES);
  for (std::size_t line = 0; line < narrow; ++line) {
    if (line % 2 == 0) *out++ = '\n';
    out = put_full_line_avx2(out, bytes + line * LINE_BYTES, load128(PART0_FIXED[line]));
  }
  for (std::size_t line = narrow; line < lines; ++line) {
    if (line % 2 == 0) *out++ = '\n';
    *out++ = ' ';
    out = put_full_line_avx2(out, bytes + line * LINE_BYTES, wide_part0_fixed(line));
  }
  return out;
}

#endif
