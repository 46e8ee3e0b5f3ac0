#include "system/shown_characters.h"

#include <cstdint>

namespace {

/// The code point of the valid sequence of `length` bytes at `i`.
std::uint32_t code_point(std::string_view text, std::size_t i, std::size_t length) {
  const auto at = [&text](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  static constexpr unsigned char LEAD_BITS[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  std::uint32_t c = at(i) & LEAD_BITS[length];
  for (std::size_t k = 1; k < length; ++k) c = c << 6U | (at(i + k) & 0x3FU);
  return c;
}

}  // namespace

std::size_t utf8_length(std::string_view text, std::size_t i) {
  const auto at = [&text](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = at(i);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (i + length > text.size() || at(i + 1) < low || at(i + 1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if ((at(i + k) & 0xC0U) != 0x80) return 0;
  }
  return length;
}

bool is_unshown_character(std::string_view text, std::size_t i, std::size_t length) {
  const std::uint32_t c = code_point(text, i, length);
  const bool control = c < 0x20 || (c >= 0x7F && c < 0xA0);
  // ALM; LRM and RLM; the line and paragraph separators, the embeddings, PDF and the
  // overrides; the isolates and PDI.
  const bool reordering = c == 0x061C || c == 0x200E || c == 0x200F ||
                          (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
  return control || reordering;
}
