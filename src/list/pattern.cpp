/*
 * Turns search text into a fixed-size pattern of bytes and flags, and tells whether a pattern can
 * match zeros. Both parsers return nothing rather than a partial pattern, so a returned one holds
 * at least one fixed byte.
 */
#include "list/pattern.h"

#include <algorithm>

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<byte_pattern> parse_hex_pattern(std::string_view text) {
  byte_pattern pattern;
  bool any_fixed = false;
  std::size_t at = 0;
  while (at < text.size()) {
    if (text[at] == ' ') {
      // Spaces only between pairs: not before the first, not after the last.
      if (pattern.length == 0 || at + 1 == text.size()) return std::nullopt;
      ++at;
      continue;
    }
    // Tested before anything is stored, so the index stays below PATTERN_LIMIT. A split pair such
    // as "5 5" passes here and fails as a digit, since the space is taken as the low half.
    if (at + 1 >= text.size() || pattern.length == PATTERN_LIMIT) return std::nullopt;
    const char high = text[at];
    const char low = text[at + 1];
    at += 2;
    if (high == '?' && low == '?') {
      pattern.fixed[pattern.length++] = false;
      continue;
    }
    const int h = hex_digit(high);
    const int l = hex_digit(low);
    if (h < 0 || l < 0) return std::nullopt;
    pattern.bytes[pattern.length] = static_cast<unsigned char>(h << 4 | l);
    pattern.fixed[pattern.length++] = true;
    any_fixed = true;
  }
  if (!any_fixed) return std::nullopt;
  return pattern;
}

std::optional<byte_pattern> text_pattern(std::string_view text) {
  if (text.empty() || text.size() > PATTERN_LIMIT) return std::nullopt;
  byte_pattern pattern;
  std::copy(text.begin(), text.end(), pattern.bytes.begin());
  std::fill_n(pattern.fixed.begin(), text.size(), true);
  pattern.length = text.size();
  return pattern;
}

bool matches_zeros(const byte_pattern& pattern) {
  for (std::size_t i = 0; i < pattern.length; ++i) {
    if (pattern.fixed[i] && pattern.bytes[i] != 0) return false;
  }
  return true;
}
