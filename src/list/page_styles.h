// The styles a coloured page draws its bytes in, and their escape sequences (SGR): shared by
// the styled renderer and its fast path for unmarked lines.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace page_styles {

/// A cell's style: its kind, and MARKED where it is shown in reverse video. PLAIN: no escape.
using style = std::uint8_t;
inline constexpr style MARKED = 8;
inline constexpr style PLAIN = 0xff;
/// The kinds: NUL, printable, white space, other control, non-ASCII; then a cell past OTHER's end.
inline constexpr style PAST_END = 5;

inline constexpr auto KIND_OF = []() {
  std::array<style, 256> kinds{};
  for (std::size_t byte = 0; byte < 256; ++byte) {
    style kind = 4;  // non-ASCII
    if (byte == 0) {
      kind = 0;
    } else if (byte >= 0x21 && byte <= 0x7e) {
      kind = 1;
    } else if (byte == 0x20 || (byte >= 0x09 && byte <= 0x0d)) {
      kind = 2;
    } else if (byte < 0x80) {
      kind = 3;
    }
    kinds[byte] = kind;
  }
  return kinds;
}();

inline constexpr std::string_view RESET = "\x1b[0m";
inline constexpr std::string_view BOLD = "\x1b[1m";
inline constexpr std::string_view NOTE_STYLE = "\x1b[1;34m";
inline constexpr std::string_view UNREADABLE_STYLE = "\x1b[1;31m";
/// The longest escape a cell takes: "\x1b[27;NNm".
inline constexpr std::size_t ESCAPE_CAPACITY = 10;

/// Each kind's colour (SGR foreground).
inline constexpr std::array<std::string_view, 6> KIND_CODES = {"90", "36", "32", "35", "33", "39"};

}  // namespace page_styles
