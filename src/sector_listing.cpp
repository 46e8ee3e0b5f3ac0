/*
 * Renders sectors as text pages, each a header, hex-and-character lines in pairs and a closing
 * form feed, and gathers those pages in a buffer that goes to a stdio stream in large writes. The
 * header, a short last line and the form feed come from shared code, and only the full 16-byte
 * lines have portable, SSSE3 and AVX2 forms, which must produce the same bytes. The constant
 * tables are built at compile time from one column layout, so scalar and vector code follow the
 * same positions. A listing stream picks its renderer once from what the CPU supports, then takes
 * one page per sector. Its last pages stay in the buffer until flush_listing is called.
 */
#include "sector_listing.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "listing_limits.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Gates the vector code. Elsewhere the functions of the same names fall back to the portable
// renderer, so callers need no condition of their own.
#define TULVO_X86 1
#endif

namespace {

// A full dump line: " %3x  * ", 16 cells of "hh ", "*    *", 16 characters, "*\r\n".
constexpr std::size_t PREFIX_LENGTH = 8;
constexpr std::size_t HEX_FIELD_LENGTH = 3 * LINE_BYTES;
constexpr std::size_t LINES_PER_SECTOR = SECTOR_SIZE / LINE_BYTES;
// With 16 bytes to a line this is 8 + 48 + 6 + 16 + 3 = 81 columns; the vector code depends on
// that sum.
constexpr std::size_t FULL_LINE_LENGTH = PREFIX_LENGTH + HEX_FIELD_LENGTH + 6 + LINE_BYTES + 3;
constexpr std::size_t HEX_FIELD_AT = PREFIX_LENGTH;
// Column 62, so the shown characters straddle two 16-column parts: two in the fourth and fourteen
// in the fifth.
constexpr std::size_t CHARACTERS_AT = HEX_FIELD_AT + HEX_FIELD_LENGTH + 6;
constexpr char DIVIDER[] = "*    *";
constexpr char LINE_END[] = "*\r\n";
constexpr char HEX_DIGITS[] = "0123456789abcdef";

// The dash follows the eighth cell and splits the line into two halves of eight. It belongs to
// that cell, so a short line of eight bytes still ends its hex with a dash, while one of seven has
// none.
constexpr char cell_separator(std::size_t position) {
  return position == 7 ? '-' : ' ';
}

// Only printable ASCII is shown as itself, whatever the locale. build_line_parts repeats this test
// with vector compares, so a change here must be made there too.
constexpr char shown_as(unsigned char byte) {
  return byte >= 0x20 && byte <= 0x7e ? static_cast<char>(byte) : '.';
}

// " %3x  * " for each of the sector's line offsets, which are always below 0x200.
constexpr auto LINE_PREFIXES = []() {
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

constexpr auto HEX_PAIRS = []() {
  std::array<std::array<char, 2>, 256> pairs{};
  for (std::size_t byte = 0; byte < 256; ++byte)
    pairs[byte] = {HEX_DIGITS[byte >> 4], HEX_DIGITS[byte & 0xf]};
  return pairs;
}();

constexpr auto SHOWN_AS = []() {
  std::array<char, 256> shown{};
  for (std::size_t byte = 0; byte < 256; ++byte)
    shown[byte] = shown_as(static_cast<unsigned char>(byte));
  return shown;
}();

// Copies without a terminator or a check for space and returns the place just after the text. The
// caller's buffer must have room for the whole page beforehand.
char* put(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

// Pads on the right and does not cut: a text longer than `width` is written whole and pushes the
// rest of the line along. This is why the room for a page has to depend on the length of the name.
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
  // Counts the digits first, so that they can be written backwards into their final place. For
  // 1000 in base 10, `rest` goes 1000, 100, 10, 1 and the length is 4; zero keeps the initial
  // length of 1.
  for (std::uint64_t rest = value; rest >= base; rest /= base) ++length;
  if (length < width) {
    std::memset(out, ' ', width - length);
    out += width - length;
  }
  // Straight into place: digits gathered elsewhere and copied stall the store buffer.
  char* digit = out + length;
  // The test comes after the first digit so that zero is written as "0".
  do {
    *--digit = HEX_DIGITS[value % base];
    value /= base;
  } while (value != 0);
  return out + length;
}

// The widths are minimums, so large sector numbers widen the line. Sector 26 with 512 bytes reads
// "Sector:   26 (1ah)  Length: 512 (200h)".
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
      // A missing byte takes three blanks, digits and separator alike, so the divider stays in its
      // column.
      out = put(out, "   ");
    }
  }
  out = put(out, DIVIDER);
  // The characters are not padded: the closing star comes right after the last one, so a line of 5
  // bytes is 70 columns long instead of 81.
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

// `count` may be at most a sector, since the line number indexes the prefix tables. A count of 0
// gives just the header and the form feed. The result is the number of bytes written, which the
// caller adds to its own position.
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

// A full line is built as five 16-column parts and its closing LF. Each column takes a hex digit
// of the low or the high eight bytes, a shown character, or a fixed character: the shuffles
// pick the first three (index 0x80 gives zero) and FIXED is ORed over them. The offset prefix
// differs by line, so PART0_FIXED holds the first part's fixed columns for each line.
constexpr std::size_t LINE_PARTS = 5;

struct line_shuffles {
  std::array<std::array<std::uint8_t, 16>, LINE_PARTS> from_low;
  std::array<std::array<std::uint8_t, 16>, LINE_PARTS> from_high;
  std::array<std::array<std::uint8_t, 16>, LINE_PARTS> from_shown;
  std::array<std::array<char, 16>, LINE_PARTS> fixed;
};

constexpr line_shuffles LINE_SHUFFLES = []() {
  line_shuffles s{};
  for (std::size_t column = 0; column < 16 * LINE_PARTS; ++column) {
    const std::size_t part = column / 16;
    const std::size_t lane = column % 16;
    // Each column starts as zero in all four tables, and the branches below fill in one source at
    // most. That lets the parts be combined with a plain OR. The prefix columns stay zero here
    // because they vary by line.
    s.from_low[part][lane] = s.from_high[part][lane] = s.from_shown[part][lane] = 0x80;
    s.fixed[part][lane] = 0;
    if (column >= CHARACTERS_AT + LINE_BYTES) {
      s.fixed[part][lane] = LINE_END[column - CHARACTERS_AT - LINE_BYTES];
    } else if (column >= CHARACTERS_AT) {
      s.from_shown[part][lane] = static_cast<std::uint8_t>(column - CHARACTERS_AT);
    } else if (column >= HEX_FIELD_AT + HEX_FIELD_LENGTH) {
      s.fixed[part][lane] = DIVIDER[column - HEX_FIELD_AT - HEX_FIELD_LENGTH];
    } else if (column >= HEX_FIELD_AT) {
      const std::size_t cell = (column - HEX_FIELD_AT) / 3;
      const std::size_t digit = (column - HEX_FIELD_AT) % 3;
      if (digit == 2) {
        s.fixed[part][lane] = cell_separator(cell);
      } else if (cell < 8) {
        // A byte's two digits sit next to each other in the unpacked pairs, hence the factor of 2.
        // Column 35 is cell 9, digit 0: it becomes part 2, lane 3, and takes index 2 of the high
        // pairs.
        s.from_low[part][lane] = static_cast<std::uint8_t>(2 * cell + digit);
      } else {
        s.from_high[part][lane] = static_cast<std::uint8_t>(2 * (cell - 8) + digit);
      }
    }
  }
  return s;
}();

constexpr auto PART0_FIXED = []() {
  std::array<std::array<char, 16>, LINES_PER_SECTOR> fixed{};
  for (std::size_t line = 0; line < LINES_PER_SECTOR; ++line) {
    // Starts from the shared part to keep the separators of cells 0 and 1, at columns 10 and 13,
    // then sets the eight prefix columns over its zeros.
    fixed[line] = LINE_SHUFFLES.fixed[0];
    for (std::size_t i = 0; i < PREFIX_LENGTH; ++i) fixed[line][i] = LINE_PREFIXES[line][i];
  }
  return fixed;
}();

static_assert(FULL_LINE_LENGTH == 16 * LINE_PARTS + 1, "five parts and the LF make a line");
// Cell 7 and its dash end at column 31, so parts 0 and 1 need only the low pairs, and parts 2 and
// 3 only the high ones. build_line_parts leaves out the other shuffles on the strength of this.
static_assert(HEX_FIELD_AT + std::size_t{3} * 8 == 32,
              "parts 0 and 1 show exactly the low eight bytes");

// Reads 16 bytes from an array or view of one-byte elements, with no need for alignment; the
// argument must hold at least that many.
template <typename T>
__m128i load128(const T& array) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(array.data()));
}

void store128(char* out, __m128i value) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), value);
}

// The five parts of the full line showing `input`, whose first part's fixed columns are given.
__attribute__((target("ssse3"))) void build_line_parts(__m128i input, __m128i part0_fixed,
                                                       __m128i (&parts)[LINE_PARTS]) {
  const __m128i nibble = _mm_set1_epi8(0x0f);
  const __m128i digits = load128(std::string_view(HEX_DIGITS));
  // There is no shift by single bytes, so the 16-bit shift brings in bits from the neighbouring
  // byte; the mask removes them. Each nibble then serves as an index into the sixteen digits.
  const __m128i high = _mm_shuffle_epi8(digits, _mm_and_si128(_mm_srli_epi16(input, 4), nibble));
  const __m128i low = _mm_shuffle_epi8(digits, _mm_and_si128(input, nibble));
  // Interleaving puts the high digit of byte i at 2i and its low digit at 2i + 1, the order the
  // shuffle tables index.
  const __m128i pairs_low = _mm_unpacklo_epi8(high, low);
  const __m128i pairs_high = _mm_unpackhi_epi8(high, low);
  // Signed compare: bytes from 0x80 up are negative, so they fail "greater than 0x1f".
  const __m128i printable = _mm_andnot_si128(_mm_cmpeq_epi8(input, _mm_set1_epi8(0x7f)),
                                             _mm_cmpgt_epi8(input, _mm_set1_epi8(0x1f)));
  const __m128i shown = _mm_or_si128(_mm_and_si128(printable, input),
                                     _mm_andnot_si128(printable, _mm_set1_epi8('.')));
  const auto& s = LINE_SHUFFLES;
  // The lambda is a function of its own and does not take on the target of the one around it, so
  // the attribute is repeated for the intrinsic to compile.
  const auto pick = [](__m128i from, const auto& control) __attribute__((target("ssse3"))) {
    return _mm_shuffle_epi8(from, load128(control));
  };
  parts[0] = _mm_or_si128(pick(pairs_low, s.from_low[0]), part0_fixed);
  parts[1] = _mm_or_si128(pick(pairs_low, s.from_low[1]), load128(s.fixed[1]));
  parts[2] = _mm_or_si128(pick(pairs_high, s.from_high[2]), load128(s.fixed[2]));
  parts[3] =
      _mm_or_si128(_mm_or_si128(pick(pairs_high, s.from_high[3]), pick(shown, s.from_shown[3])),
                   load128(s.fixed[3]));
  parts[4] = _mm_or_si128(pick(shown, s.from_shown[4]), load128(s.fixed[4]));
}

__attribute__((target("ssse3"))) char* put_full_line_ssse3(char* out, const unsigned char* bytes,
                                                           std::size_t line) {
  __m128i parts[LINE_PARTS];
  build_line_parts(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)),
                   load128(PART0_FIXED[line]), parts);
  for (std::size_t part = 0; part < LINE_PARTS; ++part) store128(out + 16 * part, parts[part]);
  // The five stores cover columns 0 to 79, ending in the CR, and the LF is column 80. Nothing is
  // written past the line, so the output needs no slack for vector stores.
  out[16 * LINE_PARTS] = '\n';
  return out + FULL_LINE_LENGTH;
}

__attribute__((target("ssse3"))) char* put_full_lines_ssse3(char* out, const unsigned char* bytes,
                                                            std::size_t lines) {
  for (std::size_t line = 0; line < lines; ++line) {
    if (line % 2 == 0) *out++ = '\n';
    out = put_full_line_ssse3(out, bytes + line * LINE_BYTES, line);
  }
  return out;
}

// The same parts, written with two 32-byte stores and one of 16: fewer stores pay on AVX2.
__attribute__((target("avx2"))) char* put_full_line_avx2(char* out, const unsigned char* bytes,
                                                         std::size_t line) {
  __m128i parts[LINE_PARTS];
  build_line_parts(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)),
                   load128(PART0_FIXED[line]), parts);
  // The first argument is the upper half, so the parts are named in reverse to land in memory in
  // order.
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_set_m128i(parts[1], parts[0]));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), _mm256_set_m128i(parts[3], parts[2]));
  store128(out + 64, parts[4]);
  out[16 * LINE_PARTS] = '\n';
  return out + FULL_LINE_LENGTH;
}

__attribute__((target("avx2"))) char* put_full_lines_avx2(char* out, const unsigned char* bytes,
                                                          std::size_t lines) {
  for (std::size_t line = 0; line < lines; ++line) {
    if (line % 2 == 0) *out++ = '\n';
    out = put_full_line_avx2(out, bytes + line * LINE_BYTES, line);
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

// Must run only where cpu_has_ssse3() is true, as the CPU is not checked here; the AVX2 form has
// the same condition with cpu_has_avx2().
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

// Tries the widest instructions first, since a CPU with AVX2 also has SSSE3 and would otherwise
// stop at the narrower form.
page_renderer best_page_renderer() {
  if (cpu_has_avx2()) return render_page_avx2;
  if (cpu_has_ssse3()) return render_page_ssse3;
  return render_page_portable;
}

// Chooses the renderer anew on each call, which suits single pages; a listing stream keeps its
// choice instead.
std::size_t render_page(char* out, std::string_view name, std::uint64_t sector,
                        const unsigned char* bytes, std::size_t count) {
  return best_page_renderer()(out, name, sector, bytes, count);
}

// The buffer holds 128 KiB, or two pages where a very long name makes those larger, so a page fits
// once the buffer is empty. That holds for names no longer than `input_name`, so list_sector
// should be given the same one.
listing_stream make_listing_stream(std::FILE* file, std::string_view input_name) {
  constexpr std::size_t BLOCK = std::size_t{128} * 1024;
  return {file, best_page_renderer(),
          std::vector<char>(std::max(BLOCK, 2 * page_capacity(input_name.size()))), 0};
}

// The buffer counts as empty even after a failed write, so those bytes are not tried again. The
// stream's error indicator stays set, so a failure in an earlier flush still makes a later one
// return false. True does not mean the bytes have left stdio's own buffer.
bool flush_listing(listing_stream& listing) {
  if (listing.used != 0) std::fwrite(listing.buffer.data(), 1, listing.used, listing.file);
  listing.used = 0;
  return std::ferror(listing.file) == 0;
}

void list_sector(listing_stream& listing, std::string_view input_name, std::uint64_t sector,
                 const unsigned char* sector_buffer, std::size_t count) {
  // Makes room for the largest page this name allows before rendering, because the renderers do
  // not check for space. The flush's result is not looked at here: the caller learns of a failure
  // from its own call to flush_listing, which is also needed to send the last pages.
  if (listing.buffer.size() - listing.used < page_capacity(input_name.size())) {
    flush_listing(listing);
  }
  listing.used += listing.render(listing.buffer.data() + listing.used, input_name, sector,
                                 sector_buffer, count);
}
