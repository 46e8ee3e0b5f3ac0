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

/// Between the columns (its reset, the space and the divider), and after the characters.
constexpr auto text_block(std::string_view first, std::string_view second) {
  std::array<char, 16> block{};
  for (std::size_t i = 0; i < first.size(); ++i) block[i] = first[i];
  for (std::size_t i = 0; i < second.size(); ++i) block[first.size() + i] = second[i];
  return block;
}
constexpr std::string_view RESET_SPACE = "\x1b[0m ";
constexpr auto BETWEEN = text_block(RESET_SPACE, DIVIDER);
constexpr auto AFTER = text_block(RESET, LINE_END);
static_assert(RESET_SPACE.size() + DIVIDER.size() <= 16 && RESET.size() + LINE_END.size() <= 8,
              "each fits one store");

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

// A byte's class: the AND of what its high and its low nibble allow (the bits below), so that
// two shuffles and an AND tell the kinds apart: 1 NUL, 2 white space below 0x20, 5 the space,
// 4 and 8 printable, 0 other control, 0x80 non-ASCII. A shuffle by a class looks up what the
// class gives; bit 7 gives zero, which the tables below take as non-ASCII's.
constexpr std::uint8_t NUL_BIT = 1;        // only under high nibble 0 with low nibble 0
constexpr std::uint8_t LOW_SPACE_BIT = 2;  // only under high nibble 0 with 9 to d
constexpr std::uint8_t PRINTABLE_BIT = 4;  // 0x20 to 0x6f, 0x20 itself told apart by NUL_BIT
constexpr std::uint8_t BELOW_DEL_BIT = 8;  // 0x70 to 0x7e
constexpr std::uint8_t HIGH_BIT = 0x80;

struct nibble_tables {
  std::array<std::uint8_t, 16> high;
  std::array<std::uint8_t, 16> low;
};

constexpr nibble_tables NIBBLES = []() {
  nibble_tables t{};
  for (std::size_t nibble = 0; nibble < 16; ++nibble) {
    std::uint8_t high = HIGH_BIT;
    if (nibble == 0) high = NUL_BIT | LOW_SPACE_BIT;
    if (nibble == 1) high = 0;
    if (nibble == 2) high = NUL_BIT | PRINTABLE_BIT;
    if (nibble >= 3 && nibble <= 6) high = PRINTABLE_BIT;
    if (nibble == 7) high = BELOW_DEL_BIT;
    t.high[nibble] = high;
    std::uint8_t low = HIGH_BIT | PRINTABLE_BIT;
    if (nibble == 0) low |= NUL_BIT;
    if (nibble >= 9 && nibble <= 0xd) low |= LOW_SPACE_BIT;
    if (nibble != 0xf) low |= BELOW_DEL_BIT;
    t.low[nibble] = low;
  }
  return t;
}();

constexpr std::uint8_t class_of(std::size_t byte) {
  return NIBBLES.high[byte >> 4] & NIBBLES.low[byte & 0xf];
}

/// By class: what turns '3' into the code's first and second digit, and 0xff where the byte is
/// shown as itself. Non-ASCII's code is "33" and it shows as '.': zero in each.
struct class_tables {
  std::array<std::uint8_t, 16> first;
  std::array<std::uint8_t, 16> second;
  std::array<std::uint8_t, 16> shown;
};

constexpr class_tables CLASSES = []() {
  class_tables t{};
  for (std::size_t byte = 0; byte < 0x80; ++byte) {
    const std::size_t c = class_of(byte);
    const std::string_view code = KIND_CODES[KIND_OF[byte]];
    t.first[c] = static_cast<std::uint8_t>(code[0] ^ '3');
    t.second[c] = static_cast<std::uint8_t>(code[1] ^ '3');
    t.shown[c] = shown_as(static_cast<unsigned char>(byte)) == static_cast<char>(byte) ? 0xff : 0;
  }
  return t;
}();

/// What the shuffles give for `byte`, as the tables say, checked for every byte.
constexpr bool classes_agree() {
  for (std::size_t byte = 0; byte < 256; ++byte) {
    const std::size_t c = class_of(byte);
    const bool high = (c & HIGH_BIT) != 0;
    const std::string_view code = KIND_CODES[KIND_OF[byte]];
    const auto looked_up = [&](const std::array<std::uint8_t, 16>& table) {
      return high ? 0 : table[c & 0xf];
    };
    if ((looked_up(CLASSES.first) ^ '3') != code[0] || (looked_up(CLASSES.second) ^ '3') != code[1])
      return false;
    const char shown = looked_up(CLASSES.shown) != 0 ? static_cast<char>(byte) : '.';
    if (shown != shown_as(static_cast<unsigned char>(byte))) return false;
  }
  return true;
}
static_assert(classes_agree(), "the class tables give every byte's code and character");

__attribute__((target("ssse3"))) inline line_sources line_sources_of(const unsigned char* bytes) {
  const __m128i input = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  const __m128i nibble = _mm_set1_epi8(0x0f);
  const __m128i high_nibbles = _mm_and_si128(_mm_srli_epi16(input, 4), nibble);
  const __m128i low_nibbles = _mm_and_si128(input, nibble);
  const __m128i byte_class = _mm_and_si128(_mm_shuffle_epi8(load128(NIBBLES.high), high_nibbles),
                                           _mm_shuffle_epi8(load128(NIBBLES.low), low_nibbles));
  const __m128i three = _mm_set1_epi8('3');
  const __m128i first = _mm_xor_si128(three, _mm_shuffle_epi8(load128(CLASSES.first), byte_class));
  const __m128i second =
      _mm_xor_si128(three, _mm_shuffle_epi8(load128(CLASSES.second), byte_class));
  const __m128i as_itself = _mm_shuffle_epi8(load128(CLASSES.shown), byte_class);
  const __m128i shown = _mm_or_si128(_mm_and_si128(as_itself, input),
                                     _mm_andnot_si128(as_itself, _mm_set1_epi8('.')));
  const __m128i digits = load128(std::string_view(HEX_DIGITS));
  const __m128i high = _mm_shuffle_epi8(digits, high_nibbles);
  const __m128i low = _mm_shuffle_epi8(digits, low_nibbles);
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
  // A cell opens a run where its kind is not the one before it; the first always does.
  const __m128i same = _mm_cmpeq_epi8(second, _mm_slli_si128(second, 1));
  s.opens = (~static_cast<unsigned>(_mm_movemask_epi8(same)) & 0xffffU) | 1U;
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
  std::memcpy(out, BETWEEN.data(), BETWEEN.size());
  out += RESET_SPACE.size() + DIVIDER.size();
  for (std::size_t group = 0; group < GROUPS; ++group) {
    const unsigned pattern = (s.opens >> (GROUP_CELLS * group)) & (PATTERNS - 1);
    out = put_one(out, s.characters[group], CHARACTER_LAYOUTS[pattern]);
  }
  std::memcpy(out, AFTER.data(), 8);
  return out + RESET.size() + LINE_END.size();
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
