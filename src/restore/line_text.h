// The renderer's numbers and phrases read back off a line: decimal and hex numbers as it writes
// them, "LABEL%*d (%xh)" pairs, the "Sector[s] S[-E] (Sh[-Eh])" opening of the lines about
// sectors, and the system's text for an error. Inline, as the line readers' hot paths take them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "restore/parser.h"

namespace line_text {

// Numbers in headers and repeat lines are the renderer's own: lower-case hex, no leading zero.
inline unsigned digit_value(char c, unsigned base) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (base == 16 && c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  return base;
}

struct number {
  std::uint64_t value;
  bool valid;     // one digit at least, and no leading zero
  bool overflow;  // above 2^64 - 1
};

// The base is a constant so that the overflow test divides by a constant.
template <unsigned base>
inline number to_number(std::string_view digits) {
  number n{0, !digits.empty() && (digits.size() == 1 || digits[0] != '0'), false};
  for (const char c : digits) {
    const unsigned d = digit_value(c, base);
    if (n.value > (UINT64_MAX - d) / base) n.overflow = true;
    n.value = n.value * base + d;
  }
  return n;
}

inline std::size_t trailing_digits(std::string_view text, unsigned base) {
  std::size_t n = 0;
  while (n < text.size() && digit_value(text[text.size() - 1 - n], base) < base) ++n;
  return n;
}

inline std::size_t leading_digits(std::string_view text, unsigned base) {
  std::size_t n = 0;
  while (n < text.size() && digit_value(text[n], base) < base) ++n;
  return n;
}

template <unsigned base>
inline number take_number_back(std::string_view& text) {
  const std::size_t n = trailing_digits(text, base);
  const number result = to_number<base>(text.substr(text.size() - n));
  text.remove_suffix(n);
  return result;
}

template <unsigned base>
inline number take_number_front(std::string_view& text) {
  const std::size_t n = leading_digits(text, base);
  const number result = to_number<base>(text.substr(0, n));
  text.remove_prefix(n);
  return result;
}

inline bool drop_suffix(std::string_view& text, std::string_view suffix) {
  if (!text.ends_with(suffix)) return false;
  text.remove_suffix(suffix.size());
  return true;
}

inline bool drop_prefix(std::string_view& text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return false;
  text.remove_prefix(prefix.size());
  return true;
}

// "LABEL%*d (%xh)": one number in decimal, right-aligned in `width` columns, and in hex.
struct number_pair {
  number decimal;
  number hex;
  bool well_formed;
};

inline number_pair take_pair_back(std::string_view& text, std::string_view label,
                                  std::size_t width) {
  number_pair pair{};
  if (!drop_suffix(text, "h)")) return pair;
  pair.hex = take_number_back<16>(text);
  if (!drop_suffix(text, " (")) return pair;
  const std::size_t digits = trailing_digits(text, 10);
  pair.decimal = take_number_back<10>(text);
  for (std::size_t column = digits; column < width; ++column) {
    if (!drop_suffix(text, " ")) return pair;
  }
  pair.well_formed = drop_suffix(text, label) && pair.decimal.valid && pair.hex.valid;
  return pair;
}

inline listing_fault judge_pair(const number_pair& pair, std::uint64_t low, std::uint64_t high,
                                listing_fault out_of_range) {
  if (pair.decimal.overflow || pair.hex.overflow) return out_of_range;
  if (pair.decimal.value != pair.hex.value) return listing_fault::numbers_disagree;
  if (pair.decimal.value < low || pair.decimal.value > high) return out_of_range;
  return listing_fault::none;
}

inline constexpr std::string_view ONE_SECTOR = " Sector ";
inline constexpr std::string_view SECTORS = " Sectors ";

// "Sector S (Sh)" or "Sectors S-E (Sh-Eh)", the opening of a repeat line and of an unreadable
// sectors line, taken off the front of `line`.
struct sector_run {
  number first;
  number last;
  number first_hex;
  number last_hex;
  bool several;
  bool well_formed;
};

inline sector_run take_sector_run(std::string_view& line) {
  sector_run run{};
  run.several = drop_prefix(line, SECTORS);
  if (!run.several && !drop_prefix(line, ONE_SECTOR)) return run;
  run.first = run.last = take_number_front<10>(line);
  if (run.several) {
    if (!drop_prefix(line, "-")) return run;
    run.last = take_number_front<10>(line);
  }
  if (!drop_prefix(line, " (")) return run;
  run.first_hex = run.last_hex = take_number_front<16>(line);
  if (run.several) {
    if (!drop_prefix(line, "h-")) return run;
    run.last_hex = take_number_front<16>(line);
  }
  run.well_formed = drop_prefix(line, "h)") && run.first.valid && run.last.valid &&
                    run.first_hex.valid && run.last_hex.valid;
  return run;
}

// The fault in a well-formed run's numbers, checked as every sector number is.
inline listing_fault judge_run(const sector_run& run, listing_fault malformed) {
  if (run.first.overflow || run.last.overflow || run.first_hex.overflow || run.last_hex.overflow) {
    return listing_fault::sector_out_of_range;
  }
  if (run.first.value != run.first_hex.value || run.last.value != run.last_hex.value) {
    return listing_fault::numbers_disagree;
  }
  if (run.several && run.last.value <= run.first.value) return malformed;
  return listing_fault::none;
}

// The system's text for an error: printable, as the page shows it (bytes above 0x7f are a
// message in another language's encoding).
inline bool is_cause_text(std::string_view text) {
  return !text.empty() && std::none_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
}

}  // namespace line_text
