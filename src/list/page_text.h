// The pieces every line of a page is written from, straight into the output: the byte tables,
// texts, padded names and numbers, and the header. Inline, so that each renderer compiles them
// into its own loops.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "list/listing_limits.h"
#include "list/page_format.h"

namespace page_text {

using namespace page_format;

inline constexpr auto HEX_PAIRS = []() {
  std::array<std::array<char, 2>, 256> pairs{};
  for (std::size_t byte = 0; byte < 256; ++byte)
    pairs[byte] = {HEX_DIGITS[byte >> 4], HEX_DIGITS[byte & 0xf]};
  return pairs;
}();

inline constexpr auto SHOWN_AS = []() {
  std::array<char, 256> shown{};
  for (std::size_t byte = 0; byte < 256; ++byte)
    shown[byte] = shown_as(static_cast<unsigned char>(byte));
  return shown;
}();

inline char* put(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

inline char* put_padded(char* out, std::string_view text, std::size_t width) {
  out = put(out, text);
  if (text.size() >= width) return out;
  std::memset(out, ' ', width - text.size());
  return out + (width - text.size());
}

// Digits of `value` in `base`, right-aligned in a field of at least `width` columns. The base is
// a constant so that the divisions become multiplications and shifts.
template <unsigned base>
inline char* put_number(char* out, std::uint64_t value, std::size_t width) {
  std::size_t length = 1;
  for (std::uint64_t rest = value; rest >= base; rest /= base) ++length;
  if (length < width) {
    std::memset(out, ' ', width - length);
    out += width - length;
  }
  // Straight into place: digits gathered elsewhere and copied stall the store buffer.
  char* digit = out + length;
  do {
    *--digit = HEX_DIGITS[value % base];
    value /= base;
  } while (value != 0);
  return out + length;
}

// The header from its length on: "h)  Length: COUNT (COUNTh)", the sector size where it is not
// SECTOR_SIZE, and the line's end.
inline char* put_header_tail(char* out, std::size_t count, std::size_t sector_size) {
  out = put(out, LENGTH_LABEL);
  out = put_number<10>(out, count, 3);
  out = put(out, " (");
  out = put_number<16>(out, count, 0);
  if (sector_size != SECTOR_SIZE) {
    out = put(out, SIZE_LABEL);
    out = put_number<10>(out, sector_size, 0);
    out = put(out, " (");
    out = put_number<16>(out, sector_size, 0);
  }
  return put(out, HEADER_END);
}

inline char* put_header(char* out, std::string_view name, std::uint64_t sector, std::size_t count,
                        std::size_t sector_size) {
  out = put(out, PAGE_START);
  out = put_padded(out, name, NAME_SIZE);
  out = put(out, SECTOR_LABEL);
  out = put_number<10>(out, sector, 4);
  out = put(out, " (");
  out = put_number<16>(out, sector, 0);
  return put_header_tail(out, count, sector_size);
}

}  // namespace page_text
