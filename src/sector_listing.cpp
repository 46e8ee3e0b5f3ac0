#include "sector_listing.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "listing_limits.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TULVO_X86 1
#endif

namespace {

// A full dump line: " %3x  * ", 16 cells of "hh ", "*    *", 16 characters, "*\r\n".
constexpr std::size_t PREFIX_LENGTH = 8;
constexpr std::size_t HEX_FIELD_LENGTH = 3 * LINE_BYTES;
constexpr std::size_t LINES_PER_SECTOR = SECTOR_SIZE / LINE_BYTES;
constexpr std::size_t FULL_LINE_LENGTH = PREFIX_LENGTH + HEX_FIELD_LENGTH + 6 + LINE_BYTES + 3;
constexpr char DIVIDER[] = "*    *";
constexpr char LINE_END[] = "*\r\n";
constexpr char HEX_DIGITS[] = "0123456789abcdef";

constexpr char cell_separator(std::size_t position) {
  return position == 7 ? '-' : ' ';
}

constexpr char shown_as(unsigned char byte) {
  return byte >= 0x20 && byte <= 0x7e ? static_cast<char>(byte) : '.';
}

// " %3x  * " for each of the sector's line offsets, which are always below 0x200.
constexpr auto LINE_PREFIXES = [] {
  std::array<std::array<char, PREFIX_LENGTH>, LINES_PER_SECTOR> prefixes{};
  for (std::size_t line = 0; line < LINES_PER_SECTOR; ++line) {
    const std::size_t offset = line * LINE_BYTES;
    auto& prefix = prefixes[line];
    prefix = {' ', ' ', ' ', ' ', ' ', ' ', '*', ' '};
    prefix[3] = HEX_DIGITS[offset & 0xf];
    if (offset >= 0x10) prefix[2] = HEX_DIGITS[(offset >> 4) & 0xf];
    if (offset >= 0x100) prefix[1] = HEX_DIGITS[offset >> 8];
  }
  return prefixes;
}();

constexpr auto HEX_PAIRS = [] {
  std::array<std::array<char, 2>, 256> pairs{};
  for (std::size_t byte = 0; byte < 256; ++byte)
    pairs[byte] = {HEX_DIGITS[byte >> 4], HEX_DIGITS[byte & 0xf]};
  return pairs;
}();

constexpr auto SHOWN_AS = [] {
  std::array<char, 256> shown{};
  for (std::size_t byte = 0; byte < 256; ++byte)
    shown[byte] = shown_as(static_cast<unsigned char>(byte));
  return shown;
}();

char* put(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

char* put_padded(char* out, std::string_view text, std::size_t width) {
  out = put(out, text);
  if (text.size() >= width) return out;
  std::memset(out, ' ', width - text.size());
  return out + (width - text.size());
}

// Digits of `value` in `base`, right-aligned in a field of at least `width` columns. The base is
// a constant so that the divisions become multiplications and shifts.
template <unsigned base>
char* put_number(char* out, std::uint64_t value, std::size_t width) {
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

char* put_header(char* out, std::string_view name, std::uint64_t sector, std::size_t count) {
  out = put(out, "\r\n\n File: ");
  out = put_padded(out, name, NAME_SIZE);
  out = put(out, "  Sector: ");
  out = put_number<10>(out, sector, 4);
  out = put(out, " (");
  out = put_number<16>(out, sector, 0);
  out = put(out, "h)  Length: ");
  out = put_number<10>(out, count, 3);
  out = put(out, " (");
  out = put_number<16>(out, count, 0);
  return put(out, "h)\r\n\n");
}

// The general line: `present` bytes (1 to 16) shown, the remaining cells blank.
char* put_line(char* out, const unsigned char* bytes, std::size_t present, std::size_t line) {
  out = put(out, {LINE_PREFIXES[line].data(), PREFIX_LENGTH});
  for (std::size_t i = 0; i < LINE_BYTES; ++i) {
    if (i < present) {
      out = put(out, {HEX_PAIRS[bytes[i]].data(), 2});
      *out++ = cell_separator(i);
    } else {
      out = put(out, "   ");
    }
  }
  out = put(out, DIVIDER);
  for (std::size_t i = 0; i < present; ++i) *out++ = SHOWN_AS[bytes[i]];
  return put(out, LINE_END);
}

// Renders `lines` full lines starting at line 0, with the LF above each pair.
using full_lines_renderer = char* (*)(char* out, const unsigned char* bytes, std::size_t lines);

char* put_full_lines_portable(char* out, const unsigned char* bytes, std::size_t lines) {
  for (std::size_t line = 0; line < lines; ++line) {
    if (line % 2 == 0) *out++ = '\n';
    out = put_line(out, bytes + line * LINE_BYTES, LINE_BYTES, line);
  }
  return out;
}

std::size_t render_page_using(full_lines_renderer put_full_lines, char* out, std::string_view name,
                              std::uint64_t sector, const unsigned char* bytes, std::size_t count) {
  char* const start = out;
  out = put_header(out, name, sector, count);
  const std::size_t full_lines = count / LINE_BYTES;
  out = put_full_lines(out, bytes, full_lines);
  if (const std::size_t rest = count % LINE_BYTES; rest != 0) {
    if (full_lines % 2 == 0) *out++ = '\n';
    out = put_line(out, bytes + full_lines * LINE_BYTES, rest, full_lines);
  }
  *out++ = '\f';
  return static_cast<std::size_t>(out - start);
}

#ifdef TULVO_X86

// Shuffle controls that spread 16 hex digit pairs into the 48-column hex field. Field column c
// belongs to cell c / 3; its third column is the separator, which the shuffle zeroes (index
// 0x80) and SEPARATORS fills in. Pairs 0-7 come from one register and pairs 8-15 from another.
struct hex_field_shuffles {
  std::array<std::array<std::uint8_t, 16>, 3> from_low;
  std::array<std::array<std::uint8_t, 16>, 3> from_high;
  std::array<std::array<char, 16>, 3> separators;
};

constexpr hex_field_shuffles HEX_FIELD_SHUFFLES = [] {
  hex_field_shuffles shuffles{};
  for (std::size_t column = 0; column < HEX_FIELD_LENGTH; ++column) {
    const std::size_t part = column / 16;
    const std::size_t lane = column % 16;
    const std::size_t cell = column / 3;
    const std::size_t digit = column % 3;
    shuffles.from_low[part][lane] = 0x80;
    shuffles.from_high[part][lane] = 0x80;
    shuffles.separators[part][lane] = 0;
    if (digit == 2) {
      shuffles.separators[part][lane] = cell_separator(cell);
    } else if (cell < 8) {
      shuffles.from_low[part][lane] = static_cast<std::uint8_t>(2 * cell + digit);
    } else {
      shuffles.from_high[part][lane] = static_cast<std::uint8_t>(2 * (cell - 8) + digit);
    }
  }
  return shuffles;
}();

template <typename T>
__m128i load128(const T& array) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(array.data()));
}

template <typename T>
__attribute__((target("avx2"))) __m256i broadcast128(const T& array) {
  return _mm256_broadcastsi128_si256(load128(array));
}

void store128(char* out, __m128i value) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), value);
}

// Everything of a full line but its three vector fields.
char* put_line_frame(char* out, std::size_t line) {
  std::memcpy(out, LINE_PREFIXES[line].data(), PREFIX_LENGTH);
  std::memcpy(out + PREFIX_LENGTH + HEX_FIELD_LENGTH, DIVIDER, 6);
  std::memcpy(out + FULL_LINE_LENGTH - 3, LINE_END, 3);
  return out + FULL_LINE_LENGTH;
}

constexpr std::size_t HEX_FIELD_AT = PREFIX_LENGTH;
constexpr std::size_t CHARACTERS_AT = PREFIX_LENGTH + HEX_FIELD_LENGTH + 6;

__attribute__((target("ssse3"))) char* put_full_line_ssse3(char* out, const unsigned char* bytes,
                                                           std::size_t line) {
  const __m128i digits = _mm_loadu_si128(reinterpret_cast<const __m128i*>(HEX_DIGITS));
  const __m128i nibble = _mm_set1_epi8(0x0f);
  const __m128i input = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  const __m128i high = _mm_shuffle_epi8(digits, _mm_and_si128(_mm_srli_epi16(input, 4), nibble));
  const __m128i low = _mm_shuffle_epi8(digits, _mm_and_si128(input, nibble));
  const __m128i pairs_low = _mm_unpacklo_epi8(high, low);
  const __m128i pairs_high = _mm_unpackhi_epi8(high, low);
  const auto& s = HEX_FIELD_SHUFFLES;
  for (std::size_t part = 0; part < 3; ++part) {
    const __m128i field =
        _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(pairs_low, load128(s.from_low[part])),
                                  _mm_shuffle_epi8(pairs_high, load128(s.from_high[part]))),
                     load128(s.separators[part]));
    store128(out + HEX_FIELD_AT + 16 * part, field);
  }
  // Signed compare: bytes from 0x80 up are negative, so they fail "greater than 0x1f".
  const __m128i printable = _mm_andnot_si128(_mm_cmpeq_epi8(input, _mm_set1_epi8(0x7f)),
                                             _mm_cmpgt_epi8(input, _mm_set1_epi8(0x1f)));
  store128(out + CHARACTERS_AT, _mm_or_si128(_mm_and_si128(printable, input),
                                             _mm_andnot_si128(printable, _mm_set1_epi8('.'))));
  return put_line_frame(out, line);
}

__attribute__((target("ssse3"))) char* put_full_lines_ssse3(char* out, const unsigned char* bytes,
                                                            std::size_t lines) {
  for (std::size_t line = 0; line < lines; ++line) {
    if (line % 2 == 0) *out++ = '\n';
    out = put_full_line_ssse3(out, bytes + line * LINE_BYTES, line);
  }
  return out;
}

// Two lines at once, one in each 128-bit lane; AVX2 shuffles stay within their lane.
__attribute__((target("avx2"))) char* put_line_pair_avx2(char* out, const unsigned char* bytes,
                                                         std::size_t line) {
  const __m256i digits =
      _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(HEX_DIGITS)));
  const __m256i nibble = _mm256_set1_epi8(0x0f);
  const __m256i input = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
  const __m256i high =
      _mm256_shuffle_epi8(digits, _mm256_and_si256(_mm256_srli_epi16(input, 4), nibble));
  const __m256i low = _mm256_shuffle_epi8(digits, _mm256_and_si256(input, nibble));
  const __m256i pairs_low = _mm256_unpacklo_epi8(high, low);
  const __m256i pairs_high = _mm256_unpackhi_epi8(high, low);
  const __m256i printable = _mm256_andnot_si256(_mm256_cmpeq_epi8(input, _mm256_set1_epi8(0x7f)),
                                                _mm256_cmpgt_epi8(input, _mm256_set1_epi8(0x1f)));
  const __m256i shown = _mm256_blendv_epi8(_mm256_set1_epi8('.'), input, printable);
  char* const second = out + FULL_LINE_LENGTH;
  const auto& s = HEX_FIELD_SHUFFLES;
  for (std::size_t part = 0; part < 3; ++part) {
    const __m256i field = _mm256_or_si256(
        _mm256_or_si256(_mm256_shuffle_epi8(pairs_low, broadcast128(s.from_low[part])),
                        _mm256_shuffle_epi8(pairs_high, broadcast128(s.from_high[part]))),
        broadcast128(s.separators[part]));
    store128(out + HEX_FIELD_AT + 16 * part, _mm256_castsi256_si128(field));
    store128(second + HEX_FIELD_AT + 16 * part, _mm256_extracti128_si256(field, 1));
  }
  store128(out + CHARACTERS_AT, _mm256_castsi256_si128(shown));
  store128(second + CHARACTERS_AT, _mm256_extracti128_si256(shown, 1));
  put_line_frame(out, line);
  return put_line_frame(second, line + 1);
}

__attribute__((target("avx2"))) char* put_full_lines_avx2(char* out, const unsigned char* bytes,
                                                          std::size_t lines) {
  std::size_t line = 0;
  for (; line + 2 <= lines; line += 2) {
    *out++ = '\n';
    out = put_line_pair_avx2(out, bytes + line * LINE_BYTES, line);
  }
  if (line < lines) {
    *out++ = '\n';
    out = put_full_line_ssse3(out, bytes + line * LINE_BYTES, line);
  }
  return out;
}

#endif

}  // namespace

std::size_t render_page_portable(char* out, std::string_view name, std::uint64_t sector,
                                 const unsigned char* bytes, std::size_t count) {
  return render_page_using(put_full_lines_portable, out, name, sector, bytes, count);
}

#ifdef TULVO_X86

std::size_t render_page_ssse3(char* out, std::string_view name, std::uint64_t sector,
                              const unsigned char* bytes, std::size_t count) {
  return render_page_using(put_full_lines_ssse3, out, name, sector, bytes, count);
}

std::size_t render_page_avx2(char* out, std::string_view name, std::uint64_t sector,
                             const unsigned char* bytes, std::size_t count) {
  return render_page_using(put_full_lines_avx2, out, name, sector, bytes, count);
}

bool cpu_has_ssse3() {
  return __builtin_cpu_supports("ssse3");
}
bool cpu_has_avx2() {
  return __builtin_cpu_supports("avx2");
}

#else

std::size_t render_page_ssse3(char* out, std::string_view name, std::uint64_t sector,
                              const unsigned char* bytes, std::size_t count) {
  return render_page_portable(out, name, sector, bytes, count);
}

std::size_t render_page_avx2(char* out, std::string_view name, std::uint64_t sector,
                             const unsigned char* bytes, std::size_t count) {
  return render_page_portable(out, name, sector, bytes, count);
}

bool cpu_has_ssse3() {
  return false;
}
bool cpu_has_avx2() {
  return false;
}

#endif

page_renderer best_page_renderer() {
  if (cpu_has_avx2()) return render_page_avx2;
  if (cpu_has_ssse3()) return render_page_ssse3;
  return render_page_portable;
}

std::size_t render_page(char* out, std::string_view name, std::uint64_t sector,
                        const unsigned char* bytes, std::size_t count) {
  return best_page_renderer()(out, name, sector, bytes, count);
}

listing_stream make_listing_stream(std::FILE* file, std::string_view input_name) {
  constexpr std::size_t BLOCK = 128 * 1024;
  return {file, std::vector<char>(std::max(BLOCK, 2 * page_capacity(input_name.size()))), 0};
}

bool flush_listing(listing_stream& listing) {
  if (listing.used != 0) std::fwrite(listing.buffer.data(), 1, listing.used, listing.file);
  listing.used = 0;
  return std::ferror(listing.file) == 0;
}

void list_sector(listing_stream& listing, std::string_view input_name, std::uint64_t sector,
                 const unsigned char* sector_buffer, std::size_t count) {
  if (listing.buffer.size() - listing.used < page_capacity(input_name.size())) {
    flush_listing(listing);
  }
  listing.used +=
      render_page(listing.buffer.data() + listing.used, input_name, sector, sector_buffer, count);
}
