#include "list/styled_page.h"

#include <array>
#include <cstring>

#include "list/coloured_line.h"
#include "list/listing_limits.h"
#include "list/page_format.h"
#include "list/page_styles.h"
#include "list/page_text.h"

namespace {

using namespace page_text;
using namespace page_styles;

/// The escape from style `from` to `to`: a colour replaces the one before it, so only reverse
/// video is turned on or off besides it; PLAIN resets all.
char* put_escape(char* out, style from, style to) {
  if (to == PLAIN) return put(out, RESET);
  const bool was_marked = from != PLAIN && (from & MARKED) != 0;
  const bool marked = (to & MARKED) != 0;
  out = put(out, "\x1b[");
  if (marked && !was_marked) out = put(out, "7;");
  if (!marked && was_marked) out = put(out, "27;");
  out = put(out, KIND_CODES[to & 7]);
  *out++ = 'm';
  return out;
}

/// Writes escapes only where the style changes, so a run of one style takes one.
struct styler {
  char* out;
  bool colour;
  style now;
};

void restyle(styler& s, style next) {
  if (!s.colour || next == s.now) return;
  s.out = put_escape(s.out, s.now, next);
  s.now = next;
}

void put_text(styler& s, std::string_view text) {
  restyle(s, PLAIN);
  s.out = put(s.out, text);
}

/// One line's cells: the text of each (two hex digits or "--"; empty: a blank cell), its style,
/// and its character.
struct line_cells {
  std::array<std::array<char, 2>, LINE_BYTES> hex;
  std::array<bool, LINE_BYTES> shown;
  std::array<style, LINE_BYTES> styles;
  std::array<char, LINE_BYTES> characters;
  std::size_t present;
};

void put_prefix(styler& s, std::size_t line, bool other) {
  if (other) {
    put_text(s, line < NARROW_LINES ? " was  * " : "  was  * ");
    return;
  }
  if (line < NARROW_LINES) {
    put_text(s, {LINE_PREFIXES[line].data(), PREFIX_LENGTH});
    return;
  }
  const auto prefix = wide_line_prefix(line);
  put_text(s, " ");
  s.out = put(s.out, {prefix.data(), PREFIX_LENGTH});
}

void put_cells(styler& s, const line_cells& cells, std::size_t line, bool other) {
  put_prefix(s, line, other);
  for (std::size_t i = 0; i < LINE_BYTES; ++i) {
    if (i >= cells.present || !cells.shown[i]) {
      put_text(s, "   ");
      continue;
    }
    restyle(s, cells.styles[i]);
    s.out = put(s.out, {cells.hex[i].data(), 2});
    // Between two cells of one run the gap takes their style, so that a run is one escape and
    // a marked run is one band.
    const bool next_shown = i + 1 < cells.present && cells.shown[i + 1];
    if (next_shown) {
      const style next = cells.styles[i + 1];
      restyle(s, static_cast<style>((next & ~MARKED) | (next & cells.styles[i] & MARKED)));
    } else {
      restyle(s, PLAIN);
    }
    *s.out++ = cell_separator(i);
  }
  put_text(s, DIVIDER);
  for (std::size_t i = 0; i < cells.present; ++i) {
    if (cells.shown[i]) {
      restyle(s, cells.styles[i]);
    } else {
      restyle(s, PLAIN);
    }
    *s.out++ = cells.characters[i];
  }
  put_text(s, LINE_END);
}

bool differs_at(const unsigned char* bytes, const page_extras& extras, std::size_t at) {
  return extras.other != nullptr && (at >= extras.other_count || bytes[at] != extras.other[at]);
}

/// FILE's cells of line `line`: every byte shown, marked where found or differing.
line_cells file_cells(const unsigned char* bytes, std::size_t count, const page_extras& extras,
                      std::size_t line) {
  line_cells cells{};
  const std::size_t first = line * LINE_BYTES;
  cells.present = std::min(LINE_BYTES, count - first);
  for (std::size_t i = 0; i < cells.present; ++i) {
    const unsigned char byte = bytes[first + i];
    cells.hex[i] = HEX_PAIRS[byte];
    cells.shown[i] = true;
    const bool marked = (extras.marks != nullptr && extras.marks[first + i] != 0) ||
                        differs_at(bytes, extras, first + i);
    cells.styles[i] = static_cast<style>(KIND_OF[byte] | (marked ? MARKED : 0));
    cells.characters[i] = SHOWN_AS[byte];
  }
  return cells;
}

/// OTHER's cells under line `line`: those that differ, "--" past OTHER's end, blanks elsewhere.
line_cells other_cells(const unsigned char* bytes, std::size_t count, const page_extras& extras,
                       std::size_t line) {
  line_cells cells{};
  const std::size_t first = line * LINE_BYTES;
  cells.present = std::min(LINE_BYTES, count - first);
  for (std::size_t i = 0; i < cells.present; ++i) {
    const std::size_t at = first + i;
    cells.characters[i] = ' ';
    if (!differs_at(bytes, extras, at)) continue;
    cells.shown[i] = true;
    if (at >= extras.other_count) {
      cells.hex[i] = {'-', '-'};
      cells.styles[i] = PAST_END | MARKED;
      continue;
    }
    const unsigned char byte = extras.other[at];
    cells.hex[i] = HEX_PAIRS[byte];
    cells.styles[i] = static_cast<style>(KIND_OF[byte] | MARKED);
    cells.characters[i] = SHOWN_AS[byte];
  }
  return cells;
}

}  // namespace

std::size_t rich_dump_capacity(std::size_t count) {
  const std::size_t lines = (count + LINE_BYTES - 1) / LINE_BYTES;
  // Per line and its other line: the plain text, and at most two escapes per cell in the hex
  // field and one in the character column, with the resets at the frame.
  constexpr std::size_t PER_LINE =
      2 * (FULL_LINE_LENGTH + 2 + ESCAPE_CAPACITY * 3 * LINE_BYTES + 4 * RESET.size());
  return lines * PER_LINE;
}

std::size_t styled_header_capacity(std::size_t name_length) {
  return name_length + NAME_SIZE + 256;
}

std::size_t styled_line_capacity(std::size_t length) {
  return length + UNREADABLE_STYLE.size() + RESET.size();
}

std::size_t render_rich_header(char* out, std::string_view name, std::uint64_t sector,
                               std::size_t count, std::size_t sector_size, bool colour) {
  if (!colour)
    return static_cast<std::size_t>(put_header(out, name, sector, count, sector_size) - out);
  // The plain header, written past room for the opening escape and moved around it.
  constexpr std::size_t OPENING = 3;  // "\r\n\n"
  char* const end = put_header(out + BOLD.size(), name, sector, count, sector_size);
  std::memmove(out, out + BOLD.size(), OPENING);
  put(out + OPENING, BOLD);
  char* const closing = end - OPENING;
  std::memmove(closing + RESET.size(), closing, OPENING);
  put(closing, RESET);
  return static_cast<std::size_t>(end + RESET.size() - out);
}

bool line_differs(const unsigned char* bytes, std::size_t count, const unsigned char* other,
                  std::size_t other_count, std::size_t line) {
  const page_extras extras{nullptr, other, other_count};
  const std::size_t first = line * LINE_BYTES;
  const std::size_t end = std::min(count, first + LINE_BYTES);
  for (std::size_t at = first; at < end; ++at) {
    if (differs_at(bytes, extras, at)) return true;
  }
  return false;
}

std::size_t render_rich_dump(char* out, const unsigned char* bytes, std::size_t count,
                             const page_extras& extras, bool colour) {
  styler s{out, colour, PLAIN};
  const std::size_t lines = (count + LINE_BYTES - 1) / LINE_BYTES;
  // The lines of a plain listing in colour take the fast path; marks and other lines the other.
  const bool runs_only = colour && extras.marks == nullptr && extras.other == nullptr;
  std::size_t line = 0;
  if (runs_only) {
    line = std::min(count / LINE_BYTES, NARROW_LINES);
    s.out = put_coloured_lines(s.out, bytes, line);
  }
  for (; line < lines; ++line) {
    if (line % 2 == 0) *s.out++ = PAIR_GAP;
    put_cells(s, file_cells(bytes, count, extras, line), line, false);
    if (extras.other != nullptr &&
        line_differs(bytes, count, extras.other, extras.other_count, line)) {
      put_cells(s, other_cells(bytes, count, extras, line), line, true);
    }
  }
  return static_cast<std::size_t>(s.out - out);
}

std::size_t render_styled_line(char* out, std::string_view line, page_line_style style) {
  char* const start = out;
  // "\n", the text, "\r\n": the escapes go around the text alone.
  const std::string_view text = line.substr(1, line.size() - 3);
  *out++ = '\n';
  out = put(out, style == page_line_style::unreadable ? UNREADABLE_STYLE : NOTE_STYLE);
  out = put(out, text);
  out = put(out, RESET);
  out = put(out, "\r\n");
  return static_cast<std::size_t>(out - start);
}

bool colours_listing(colour_choice choice, bool terminal_takes_colour, const char* no_color,
                     const char* term) {
  if (choice == colour_choice::always) return true;
  return terminal_takes_colour && asks_terminal_colour(choice, no_color, term);
}

bool asks_terminal_colour(colour_choice choice, const char* no_color, const char* term) {
  if (choice == colour_choice::always) return true;
  if (choice == colour_choice::never) return false;
  const bool no_colour_asked = no_color != nullptr && no_color[0] != '\0';
  const bool dumb = term != nullptr && std::string_view(term) == "dumb";
  return !no_colour_asked && !dumb;
}
