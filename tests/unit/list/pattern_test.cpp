/*
 * Checks how byte patterns are made from hex text and from plain text, and which of them zeros can
 * match. Both makers return a value that tests false on refusal, so it is checked before it is
 * dereferenced. Accepted patterns go back through shown, so one string comparison covers length,
 * bytes and wildcards.
 */
#include <gtest/gtest.h>

#include <string>

#include "list/pattern.h"

namespace {

// The pattern as text again: hex pairs, "??" for any byte.
std::string shown(const byte_pattern& pattern) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < pattern.length; ++i) {
    if (!pattern.fixed[i]) {
      text += "??";
    } else {
      // The high digit comes first: 0xde gives 13, then 14, so "de".
      text += DIGITS[pattern.bytes[i] >> 4];
      text += DIGITS[pattern.bytes[i] & 0xf];
    }
  }
  return text;
}

TEST(Pattern, PairsSpacesAndWildcards) {
  const struct {
    const char* text;
    const char* read;
  } cases[] = {
      {"55aa", "55aa"},         {"55AA", "55aa"},  {"45 46 49 20 50 41 52 54", "4546492050415254"},
      {"53ef??00", "53ef??00"}, {"?? 00", "??00"}, {"00", "00"},
      {"de  ad", "dead"},
  };
  for (const auto& c : cases) {
    const auto pattern = parse_hex_pattern(c.text);
    ASSERT_TRUE(pattern) << c.text;
    EXPECT_EQ(shown(*pattern), c.read) << c.text;
  }
}

TEST(Pattern, BadOnesAreRefused) {
  for (const char* text : {"", "5", "55a", "zz", "??", "?? ??", " 55", "55 ", "5 5", "55\taa",
                           "0x55", "?5", "5?", "55-aa", "55\n"}) {
    EXPECT_FALSE(parse_hex_pattern(text)) << text;
  }
  // These are 257 well-formed pairs, so only their number refuses them.
  EXPECT_FALSE(parse_hex_pattern(std::string(514, '0')));
  EXPECT_FALSE(parse_hex_pattern(std::string(2 * PATTERN_LIMIT, '?')));
  const auto longest = parse_hex_pattern(std::string(2 * PATTERN_LIMIT, 'f'));
  ASSERT_TRUE(longest);
  EXPECT_EQ(longest->length, PATTERN_LIMIT);
}

TEST(Pattern, TextIsItsBytes) {
  // The length is given because the literal holds a NUL, which would otherwise end the string
  // after 8 bytes.
  const auto text = text_pattern(std::string("EFI PART\0\xff", 10));
  ASSERT_TRUE(text);
  EXPECT_EQ(shown(*text),
            "4546492050415254"
            "00ff");
  EXPECT_FALSE(text_pattern(""));
  EXPECT_FALSE(text_pattern(std::string(PATTERN_LIMIT + 1, 'x')));
  EXPECT_TRUE(text_pattern(std::string(PATTERN_LIMIT, 'x')));
}

TEST(Pattern, WhichMatchZeros) {
  EXPECT_TRUE(matches_zeros(*parse_hex_pattern("00")));
  EXPECT_TRUE(matches_zeros(*parse_hex_pattern("00??00")));
  EXPECT_FALSE(matches_zeros(*parse_hex_pattern("00??01")));
  EXPECT_FALSE(matches_zeros(*text_pattern("a")));
}

}  // namespace
