// What each of a line's 16 bytes shows in colour, for the vector writers of coloured lines: its
// colour code's two digits, its hex digits and its character, 16 bytes to a register; and which
// cells open a run.
#pragma once

#include "list/coloured_line.h"

#ifdef TULVO_COLOURED_LINE_X86

#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "list/page_format.h"
#include "list/page_styles.h"

namespace coloured_bytes {

using namespace page_format;
using namespace page_styles;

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

/// Between the columns (its reset, the space and the divider), and after the characters.
constexpr std::array<char, 16> text_block(std::string_view first, std::string_view second) {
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

/// How many bytes of each are the text.
constexpr std::size_t BETWEEN_LENGTH = RESET_SPACE.size() + DIVIDER.size();
constexpr std::size_t AFTER_LENGTH = RESET.size() + LINE_END.size();

template <typename T>
__m128i load(const T& array) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(array.data()));
}

struct line_codes {
  __m128i first;   ///< the colour code's first digit
  __m128i second;  ///< its second, which alone tells the kinds apart
  __m128i high;    ///< the hex digits
  __m128i low;
  __m128i shown;   ///< the character
  unsigned opens;  ///< bit i: cell i opens a run (its kind is not the one before it)
};

__attribute__((target("ssse3"))) inline line_codes line_codes_of(const unsigned char* bytes) {
  const __m128i input = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  const __m128i nibble = _mm_set1_epi8(0x0f);
  const __m128i high_nibbles = _mm_and_si128(_mm_srli_epi16(input, 4), nibble);
  const __m128i low_nibbles = _mm_and_si128(input, nibble);
  const __m128i byte_class = _mm_and_si128(_mm_shuffle_epi8(load(NIBBLES.high), high_nibbles),
                                           _mm_shuffle_epi8(load(NIBBLES.low), low_nibbles));
  const __m128i three = _mm_set1_epi8('3');
  const __m128i first = _mm_xor_si128(three, _mm_shuffle_epi8(load(CLASSES.first), byte_class));
  const __m128i second = _mm_xor_si128(three, _mm_shuffle_epi8(load(CLASSES.second), byte_class));
  const __m128i as_itself = _mm_shuffle_epi8(load(CLASSES.shown), byte_class);
  const __m128i shown = _mm_or_si128(_mm_and_si128(as_itself, input),
                                     _mm_andnot_si128(as_itself, _mm_set1_epi8('.')));
  const __m128i digits = load(std::string_view(HEX_DIGITS));
  const __m128i high = _mm_shuffle_epi8(digits, high_nibbles);
  const __m128i low = _mm_shuffle_epi8(digits, low_nibbles);
  // The first cell always opens its run.
  const __m128i same = _mm_cmpeq_epi8(second, _mm_slli_si128(second, 1));
  const unsigned opens = (~static_cast<unsigned>(_mm_movemask_epi8(same)) & 0xffffU) | 1U;
  return {first, second, high, low, shown, opens};
}

}  // namespace coloured_bytes

#endif
