// Unmarked coloured lines by byte compression. Every cell is first laid out whole, its run's
// escape included, by a permutation of the line's codes, digits and fixed characters; then the
// escapes of the cells that go on in a run are squeezed out (vpcompressb), eight cells at a time.
#include "list/coloured_line.h"

#ifdef TULVO_COLOURED_LINE_AVX512

#include <immintrin.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "list/coloured_bytes_x86.h"
#include "list/listing_limits.h"
#include "list/page_format.h"
#include "list/page_styles.h"

namespace {

using namespace page_format;
using namespace page_styles;

// The permutation's 128 sources: the line's high digits, low digits, codes' first and second
// digits (64), then its characters and the fixed characters (64).
constexpr std::uint8_t HIGH_AT = 0;
constexpr std::uint8_t LOW_AT = 16;
constexpr std::uint8_t FIRST_AT = 32;
constexpr std::uint8_t SECOND_AT = 48;
constexpr std::uint8_t SHOWN_AT = 64;
constexpr std::uint8_t FIXED_AT = 80;
constexpr std::string_view FIXED = "\x1b[m -";

constexpr std::uint8_t fixed(char c) {
  return static_cast<std::uint8_t>(FIXED_AT + FIXED.find(c));
}

constexpr std::size_t CHUNK_CELLS = 8;
constexpr std::size_t HEX_CELL = 8;        // "\x1b[NNm" then separator and digits
constexpr std::size_t CHARACTER_CELL = 6;  // "\x1b[NNm" then character
constexpr std::size_t ESCAPE = 5;

using permutation = std::array<std::uint8_t, 64>;

/// For each half of the line, each of its cells whole: the hex column's, then the character
/// column's (48 bytes of 64).
struct line_permutations {
  std::array<permutation, 2> hex;
  std::array<permutation, 2> characters;
};

constexpr void put_escape(permutation& p, std::size_t at, std::size_t cell) {
  p[at] = fixed('\x1b');
  p[at + 1] = fixed('[');
  p[at + 2] = static_cast<std::uint8_t>(FIRST_AT + cell);
  p[at + 3] = static_cast<std::uint8_t>(SECOND_AT + cell);
  p[at + 4] = fixed('m');
}

constexpr line_permutations PERMUTATIONS = []() {
  line_permutations p{};
  for (std::size_t half = 0; half < 2; ++half) {
    for (std::size_t i = 0; i < CHUNK_CELLS; ++i) {
      const std::size_t cell = half * CHUNK_CELLS + i;
      auto& hex = p.hex[half];
      put_escape(hex, HEX_CELL * i, cell);
      // The first cell has no separator; its place is squeezed out with the escapes.
      hex[HEX_CELL * i + ESCAPE] = fixed(cell == 0 ? ' ' : cell_separator(cell - 1));
      hex[HEX_CELL * i + ESCAPE + 1] = static_cast<std::uint8_t>(HIGH_AT + cell);
      hex[HEX_CELL * i + ESCAPE + 2] = static_cast<std::uint8_t>(LOW_AT + cell);
      auto& characters = p.characters[half];
      put_escape(characters, CHARACTER_CELL * i, cell);
      characters[CHARACTER_CELL * i + ESCAPE] = static_cast<std::uint8_t>(SHOWN_AT + cell);
    }
  }
  return p;
}();

constexpr auto FIXED_SOURCES = []() {
  std::array<char, 64> sources{};
  for (std::size_t i = 0; i < FIXED.size(); ++i) sources[FIXED_AT - SHOWN_AT + i] = FIXED[i];
  return sources;
}();

// Which bytes of eight whole cells stay: a cell's escape only where it opens a run (`opens`,
// one bit per cell), the rest always.
constexpr std::uint64_t HEX_CELL_STARTS = 0x0101010101010101;
constexpr std::uint64_t HEX_ALWAYS = 0xe0e0e0e0e0e0e0e0;
constexpr std::uint64_t CHARACTER_CELL_STARTS = 0x041041041041;
constexpr std::uint64_t CHARACTER_ALWAYS = 0x820820820820;
constexpr std::uint64_t ESCAPE_BITS = (1U << ESCAPE) - 1;

__attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,bmi2,popcnt"))) char* put_chunk(
    char* out, __m512i whole, std::uint64_t kept) {
  _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(kept, whole));
  return out + _mm_popcnt_u64(kept);
}

__attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,bmi2,popcnt"))) __m512i load512(
    const void* from) {
  return _mm512_loadu_si512(from);
}

__attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,bmi2,popcnt"))) char* put_line(
    char* out, const unsigned char* bytes, std::size_t line, __m512i fixed_sources) {
  const coloured_bytes::line_codes codes = coloured_bytes::line_codes_of(bytes);
  // Masked broadcasts: each sets its own part of a register whose rest is given.
  const __m512i digits = _mm512_mask_broadcast_i64x4(_mm512_setzero_si512(), 0x0f,
                                                     _mm256_set_m128i(codes.low, codes.high));
  const __m512i codes_digits =
      _mm512_mask_broadcast_i64x4(digits, 0xf0, _mm256_set_m128i(codes.second, codes.first));
  const __m512i shown_fixed = _mm512_mask_broadcast_i32x4(fixed_sources, 0x000f, codes.shown);
  std::memcpy(out, LINE_PREFIXES[line].data(), PREFIX_LENGTH);
  out += PREFIX_LENGTH;
  const std::uint64_t opens = codes.opens;
  for (std::size_t half = 0; half < 2; ++half) {
    const __m512i whole =
        _mm512_permutex2var_epi8(codes_digits, load512(PERMUTATIONS.hex[half].data()), shown_fixed);
    const std::uint64_t cells = (opens >> (CHUNK_CELLS * half)) & 0xff;
    std::uint64_t kept = (_pdep_u64(cells, HEX_CELL_STARTS) * ESCAPE_BITS) | HEX_ALWAYS;
    if (half == 0) kept &= ~(std::uint64_t{1} << ESCAPE);  // the first cell's separator
    out = put_chunk(out, whole, kept);
  }
  std::memcpy(out, coloured_bytes::BETWEEN.data(), coloured_bytes::BETWEEN.size());
  out += coloured_bytes::BETWEEN_LENGTH;
  for (std::size_t half = 0; half < 2; ++half) {
    const __m512i whole = _mm512_permutex2var_epi8(
        codes_digits, load512(PERMUTATIONS.characters[half].data()), shown_fixed);
    const std::uint64_t cells = (opens >> (CHUNK_CELLS * half)) & 0xff;
    out = put_chunk(out, whole,
                    (_pdep_u64(cells, CHARACTER_CELL_STARTS) * ESCAPE_BITS) | CHARACTER_ALWAYS);
  }
  std::memcpy(out, coloured_bytes::AFTER.data(), 8);
  return out + coloured_bytes::AFTER_LENGTH;
}

}  // namespace

__attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,bmi2,popcnt"), flatten)) char*
put_coloured_lines_avx512(char* out, const unsigned char* bytes, std::size_t lines) {
  const __m512i fixed_sources = load512(FIXED_SOURCES.data());
  for (std::size_t line = 0; line < lines; ++line) {
    if (line % 2 == 0) *out++ = PAIR_GAP;
    out = put_line(out, bytes + line * LINE_BYTES, line, fixed_sources);
  }
  return out;
}

#endif
