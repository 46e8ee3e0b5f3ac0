#include "list/coloured_line.h"

#include <array>
#include <cstring>

#include "list/listing_limits.h"
#include "list/page_format.h"
#include "list/page_styles.h"
#include "list/page_text.h"
#include "system/cpu_features.h"

namespace {

using namespace page_text;
using namespace page_styles;

/// For the unmarked full lines of a coloured page, each cell written as one 8-byte copy: a cell
/// that starts a run of its kind ("\x1b[NNm" then its separator and digits, or its
/// character), and one that goes on in it (" HH").
using cell_copy = std::array<char, 8>;

/// [0]: the cell goes on in the run before it; [1]: it opens a run of its kind.
constexpr auto HEX_RUNS = []() {
  std::array<std::array<cell_copy, 256>, 2> cells{};
  for (std::size_t byte = 0; byte < 256; ++byte) {
    const std::string_view code = KIND_CODES[KIND_OF[byte]];
    const char high = HEX_DIGITS[byte >> 4];
    const char low = HEX_DIGITS[byte & 0xf];
    cells[0][byte] = {' ', high, low};
    cells[1][byte] = {'\x1b', '[', code[0], code[1], 'm', ' ', high, low};
  }
  return cells;
}();

constexpr auto CHARACTER_RUNS = []() {
  std::array<std::array<cell_copy, 256>, 2> cells{};
  for (std::size_t byte = 0; byte < 256; ++byte) {
    const std::string_view code = KIND_CODES[KIND_OF[byte]];
    const char shown = shown_as(static_cast<unsigned char>(byte));
    cells[0][byte] = {shown};
    cells[1][byte] = {'\x1b', '[', code[0], code[1], 'm', shown};
  }
  return cells;
}();

constexpr std::size_t RUN_ESCAPE = 5;  // "\x1b[NNm"

char* put_line_portable(char* out, const unsigned char* bytes, std::size_t line) {
  out = put(out, {LINE_PREFIXES[line].data(), PREFIX_LENGTH});
  // Whether a cell opens a run is data, not a branch: random bytes change kind at every other
  // cell, which no branch predictor follows. From the runs counted first, where the character
  // column starts is known, and both columns are written side by side.
  std::array<std::size_t, LINE_BYTES> opens{};
  std::size_t runs = 0;
  opens[0] = 1;
  for (std::size_t i = 1; i < LINE_BYTES; ++i) {
    opens[i] = KIND_OF[bytes[i]] != KIND_OF[bytes[i - 1]] ? 1 : 0;
    runs += opens[i];
  }
  char* hex = out;
  char* shown = out + (RUN_ESCAPE + 2) + 3 * (LINE_BYTES - 1) + RUN_ESCAPE * runs + RESET.size() +
                1 + DIVIDER.size();
  // The first cell opens its run without a separator before it.
  std::memcpy(hex, HEX_RUNS[1][bytes[0]].data(), sizeof(cell_copy));
  hex[RUN_ESCAPE] = hex[RUN_ESCAPE + 1];
  hex[RUN_ESCAPE + 1] = hex[RUN_ESCAPE + 2];
  hex += RUN_ESCAPE + 2;
  std::memcpy(shown, CHARACTER_RUNS[1][bytes[0]].data(), sizeof(cell_copy));
  shown += RUN_ESCAPE + 1;
  for (std::size_t i = 1; i < LINE_BYTES; ++i) {
    std::memcpy(hex, HEX_RUNS[opens[i]][bytes[i]].data(), sizeof(cell_copy));
    if (i == 8) hex[opens[i] * RUN_ESCAPE] = '-';
    hex += 3 + opens[i] * RUN_ESCAPE;
    std::memcpy(shown, CHARACTER_RUNS[opens[i]][bytes[i]].data(), sizeof(cell_copy));
    shown += 1 + opens[i] * RUN_ESCAPE;
  }
  // Between them, over what the last copies wrote past the hex column's end.
  hex = put(hex, RESET);
  *hex++ = ' ';
  put(hex, DIVIDER);
  out = shown;
  out = put(out, RESET);
  return put(out, LINE_END);
}

}  // namespace

char* put_coloured_lines_portable(char* out, const unsigned char* bytes, std::size_t lines) {
  for (std::size_t line = 0; line < lines; ++line) {
    if (line % 2 == 0) *out++ = PAIR_GAP;
    out = put_line_portable(out, bytes + line * LINE_BYTES, line);
  }
  return out;
}

namespace {

using coloured_lines_writer = char* (*)(char*, const unsigned char*, std::size_t);

coloured_lines_writer best_coloured_lines_writer() {
#ifdef TULVO_COLOURED_LINE_AVX512
  if (cpu_has_avx512vbmi2()) return put_coloured_lines_avx512;
#endif
#ifdef TULVO_COLOURED_LINE_X86
  if (cpu_has_avx2()) return put_coloured_lines_avx2;
  if (cpu_has_ssse3()) return put_coloured_lines_ssse3;
#endif
  return put_coloured_lines_portable;
}

}  // namespace

char* put_coloured_lines(char* out, const unsigned char* bytes, std::size_t lines) {
  // The processor is asked once, when the first coloured line is written.
  static const coloured_lines_writer best = best_coloured_lines_writer();
  return best(out, bytes, lines);
}
