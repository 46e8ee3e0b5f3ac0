// What --find and --find-text look for: up to 256 bytes, each fixed or any byte ("??"). Parsing
// is pure and bounded: the text is read once, and a pattern never grows past its limit.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

/// Bytes a pattern holds at most.
inline constexpr std::size_t PATTERN_LIMIT = 256;

struct byte_pattern {
  std::array<unsigned char, PATTERN_LIMIT> bytes{};  ///< 0 where the byte is any byte
  std::array<bool, PATTERN_LIMIT> fixed{};           ///< false for "??"
  std::size_t length = 0;                            ///< 1 to PATTERN_LIMIT
};

/// Reads pairs of hexadecimal digits (either case) or "??", with spaces allowed between pairs:
/// "55aa", "45 46 49 20", "53ef??00". None for an empty pattern, an odd digit, any other
/// character, more than PATTERN_LIMIT bytes, or a pattern of "??" alone.
std::optional<byte_pattern> parse_hex_pattern(std::string_view text);

/// TEXT's bytes exactly, every one fixed; none when it is empty or longer than PATTERN_LIMIT.
std::optional<byte_pattern> text_pattern(std::string_view text);

/// True where some run of bytes that are all zero matches the pattern.
bool matches_zeros(const byte_pattern& pattern);

/// True where the pattern matches the pattern's length of bytes at `at`.
inline bool pattern_matches_at(const byte_pattern& pattern, const unsigned char* at) {
  for (std::size_t i = 0; i < pattern.length; ++i) {
    if (pattern.fixed[i] && at[i] != pattern.bytes[i]) return false;
  }
  return true;
}
