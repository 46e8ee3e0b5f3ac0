// Unmarked coloured lines from byte shuffles. A cell's text is fixed but for its colour code, its
// digits or its character, and whether it opens a run; so for each four cells, the four bits
// "opens a run" pick one shuffle from a table that lays out the group's escapes, separators and
// digits at once, and the group's length. No branch depends on the bytes.
#include "list/coloured_line.h"

#ifdef TULVO_COLOURED_LINE_X86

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

constexpr std::size_t GROUP_CELLS = 4;
constexpr std::size_t GROUPS = LINE_BYTES / GROUP_CELLS;
constexpr std::size_t PATTERNS = 1U << GROUP_CELLS;
constexpr std::uint8_t ZERO = 0x80;  // a shuffle index that gives zero, for a fixed byte

/// One group's text for one pattern of openings: each byte taken from the group's source (four
/// bytes per cell) where `from` is not ZERO, or else `fixed`; and its length.
template <std::size_t size>
struct group_layout {
  alignas(32) std::array<std::uint8_t, size> from;
  alignas(32) std::array<char, size> fixed;
  std::size_t length;
};

template <std::size_t size>
struct layout_writer {
  group_layout<size> layout;
  constexpr void take(std::size_t source) {
    layout.from[layout.length] = static_cast<std::uint8_t>(source);
    layout.fixed[layout.length++] = 0;
  }
  constexpr void put(char fixed) {
    layout.from[layout.length] = ZERO;
    layout.fixed[layout.length++] = fixed;
  }
  // "\x1b[NNm" with NN the cell's code, the source's first two bytes of the cell.
  constexpr void put_escape(std::size_t cell_source) {
    put('\x1b');
    put('[');
    take(cell_source);
    take(cell_source + 1);
    put('m');
  }
};

template <std::size_t size>
constexpr layout_writer<size> empty_layout() {
  layout_writer<size> writer{};
  writer.layout.from.fill(ZERO);
  return writer;
}

/// The hex column's groups; a cell's source is its code, then its two digits. A cell opens with
/// its escape, then the separator after the cell before it (none before the first), its digits.
using hex_layout = group_layout<32>;
constexpr auto HEX_LAYOUTS = []() {
  std::array<std::array<hex_layout, PATTERNS>, GROUPS> layouts{};
  for (std::size_t group = 0; group < GROUPS; ++group) {
    for (std::size_t pattern = 0; pattern < PATTERNS; ++pattern) {
      auto writer = empty_layout<32>();
      for (std::size_t i = 0; i < GROUP_CELLS; ++i) {
        const std::size_t cell = group * GROUP_CELLS + i;
        if ((pattern >> i & 1U) != 0) writer.put_escape(4 * i);
        if (cell != 0) writer.put(cell_separator(cell - 1));
        writer.take(4 * i + 2);
        writer.take(4 * i + 3);
      }
      layouts[group][pattern] = writer.layout;
    }
  }
  return layouts;
}();

/// The character column's groups; a cell's source is its code, then its character.
using character_layout = group_layout<32>;
constexpr auto CHARACTER_LAYOUTS = []() {
  std::array<character_layout, PATTERNS> layouts{};
  for (std::size_t pattern = 0; pattern < PATTERNS; ++pattern) {
    auto writer = empty_layout<32>();
    for (std::size_t i = 0; i < GROUP_CELLS; ++i) {
      if ((pattern >> i & 1U) != 0) writer.put_escape(4 * i);
      writer.take(4 * i + 2);
    }
    layouts[pattern] = writer.layout;
  }
  return layouts;
}();

template <typename T>
__m128i load128(const T& array) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(array.data()));
}

void store128(char* out, __m128i value) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), value);
}

/// A line's sources, four cells in each: for the hex column code and digits, for the character
/// column code and character; and the cells that open a run, one bit each.
struct line_sources {
  __m128i hex[GROUPS];
  __m128i characters[GROUPS];
  unsigned opens;
};

__attribute__((target("ssse3"))) inline line_sources line_sources_of(const unsigned char* bytes) {
  const coloured_bytes::line_codes codes = coloured_bytes::line_codes_of(bytes);
  const __m128i first = codes.first;
  const __m128i second = codes.second;
  const __m128i high = codes.high;
  const __m128i low = codes.low;
  const __m128i shown = codes.shown;
  const __m128i codes_low = _mm_unpacklo_epi8(first, second);
  const __m128i codes_high = _mm_unpackhi_epi8(first, second);
  const __m128i pairs_low = _mm_unpacklo_epi8(high, low);
  const __m128i pairs_high = _mm_unpackhi_epi8(high, low);
  const __m128i shown_low = _mm_unpacklo_epi8(shown, _mm_setzero_si128());
  const __m128i shown_high = _mm_unpackhi_epi8(shown, _mm_setzero_si128());
  line_sources s{};
  s.hex[0] = _mm_unpacklo_epi16(codes_low, pairs_low);
  s.hex[1] = _mm_unpackhi_epi16(codes_low, pairs_low);
  s.hex[2] = _mm_unpacklo_epi16(codes_high, pairs_high);
  s.hex[3] = _mm_unpackhi_epi16(codes_high, pairs_high);
  s.characters[0] = _mm_unpacklo_epi16(codes_low, shown_low);
  s.characters[1] = _mm_unpackhi_epi16(codes_low, shown_low);
  s.characters[2] = _mm_unpacklo_epi16(codes_high, shown_high);
  s.characters[3] = _mm_unpackhi_epi16(codes_high, shown_high);
  s.opens = codes.opens;
  return s;
}

__attribute__((target("ssse3"))) inline char* put_group(char* out, __m128i source,
                                                        const hex_layout& layout) {
  store128(out,
           _mm_or_si128(_mm_shuffle_epi8(source, load128(layout.from)), load128(layout.fixed)));
  const __m128i from_high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&layout.from[16]));
  const __m128i fixed_high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&layout.fixed[16]));
  store128(out + 16, _mm_or_si128(_mm_shuffle_epi8(source, from_high), fixed_high));
  return out + layout.length;
}

__attribute__((target("avx2"))) inline char* put_group_avx2(char* out, __m128i source,
                                                            const hex_layout& layout) {
  const __m256i both = _mm256_broadcastsi128_si256(source);
  const __m256i from = _mm256_load_si256(reinterpret_cast<const __m256i*>(layout.from.data()));
  const __m256i fixed = _mm256_load_si256(reinterpret_cast<const __m256i*>(layout.fixed.data()));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                      _mm256_or_si256(_mm256_shuffle_epi8(both, from), fixed));
  return out + layout.length;
}

using group_writer = char* (*)(char*, __m128i, const hex_layout&);

template <group_writer put_one>
inline char* put_line(char* out, std::size_t line, const line_sources& s) {
  std::memcpy(out, LINE_PREFIXES[line].data(), PREFIX_LENGTH);
  out += PREFIX_LENGTH;
  for (std::size_t group = 0; group < GROUPS; ++group) {
    const unsigned pattern = (s.opens >> (GROUP_CELLS * group)) & (PATTERNS - 1);
    out = put_one(out, s.hex[group], HEX_LAYOUTS[group][pattern]);
  }
  std::memcpy(out, coloured_bytes::BETWEEN.data(), coloured_bytes::BETWEEN.size());
  out += coloured_bytes::BETWEEN_LENGTH;
  for (std::size_t group = 0; group < GROUPS; ++group) {
    const unsigned pattern = (s.opens >> (GROUP_CELLS * group)) & (PATTERNS - 1);
    out = put_one(out, s.characters[group], CHARACTER_LAYOUTS[pattern]);
  }
  std::memcpy(out, coloured_bytes::AFTER.data(), 8);
  return out + coloured_bytes::AFTER_LENGTH;
}

template <group_writer put_one>
inline char* put_lines(char* out, const unsigned char* bytes, std::size_t lines) {
  for (std::size_t line = 0; line < lines; ++line) {
    if (line % 2 == 0) *out++ = PAIR_GAP;
    out = put_line<put_one>(out, line, line_sources_of(bytes + line * LINE_BYTES));
  }
  return out;
}

}  // namespace

__attribute__((target("ssse3"), flatten)) char* put_coloured_lines_ssse3(char* out,
                                                                         const unsigned char* bytes,
                                                                         std::size_t lines) {
  return put_lines<put_group>(out, bytes, lines);
}

__attribute__((target("avx2"), flatten)) char* put_coloured_lines_avx2(char* out,
                                                                       const unsigned char* bytes,
                                                                       std::size_t lines) {
  return put_lines<put_group_avx2>(out, bytes, lines);
}

#endif
