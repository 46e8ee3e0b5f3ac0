// The page drawn for what it shows: bytes coloured by kind, the bytes a filter found marked in
// reverse video, and under each dump line that differs from OTHER an "other" line with OTHER's
// bytes at the same columns:
//
//      0  * 48 65 6c 6c 6f 2c 20 77-6f 72 6c 64 21 0d 0a 00 *    *Hello, world!...*
//    was * 4a          4f                                  *    *J    O          *
//
// Escape sequences (SGR) are merged, one for each run of bytes of one style, and never stand in
// the header's name, on an empty line or before a form feed: stripped of them, a coloured page
// is the plain page. Pure, as the plain renderers are; the plain path never comes here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

/// --color: whether pages are coloured (automatic: only on a terminal that takes colour).
enum class colour_choice { automatic, always, never };

/// What a page shows beyond its bytes.
struct page_extras {
  const unsigned char* marks = nullptr;  ///< per byte: nonzero where marked; null: none
  const unsigned char* other = nullptr;  ///< OTHER's bytes at the page's place; null: no lines
  std::size_t other_count = 0;           ///< how many of them OTHER holds (the rest: past its end)
  bool unreadable_line = false;          ///< the page's line says a sector could not be read
};

/// The style of a line about the page's sectors.
enum class page_line_style { note, unreadable };

/// Upper bound on the dump lines (other lines included) of `count` bytes, coloured or not.
std::size_t rich_dump_capacity(std::size_t count);

/// Upper bound on a header naming a file of `name_length` bytes, coloured.
std::size_t styled_header_capacity(std::size_t name_length);

/// Upper bound on a page line of `length` bytes once styled.
std::size_t styled_line_capacity(std::size_t length);

/// Writes the header as the plain one, in bold when `colour`; returns its length.
std::size_t render_rich_header(char* out, std::string_view name, std::uint64_t sector,
                               std::size_t count, std::size_t sector_size, bool colour);

/// Writes the dump lines of `bytes[0..count)` with the LF above each pair, each line followed by
/// its other line where `extras.other` is given and the line differs; coloured by kind and
/// marked where `colour`. No form feed. Returns the length.
std::size_t render_rich_dump(char* out, const unsigned char* bytes, std::size_t count,
                             const page_extras& extras, bool colour);

/// Writes page line `line` ("\n TEXT\r\n" as the line renderers write it) in `style`: the
/// escapes stand around TEXT only. Returns the length.
std::size_t render_styled_line(char* out, std::string_view line, page_line_style style);

/// True where the lines of a page compared with OTHER's bytes `other` (`other_count` of them
/// held) need an other line under dump line `line` of `bytes[0..count)`.
bool line_differs(const unsigned char* bytes, std::size_t count, const unsigned char* other,
                  std::size_t other_count, std::size_t line);

/// Whether a listing is coloured: `always` and `never` as said; automatic only on a terminal
/// that takes colour, where NO_COLOR (`no_color`, null where unset) is unset or empty and TERM
/// (`term`, null where unset) is not "dumb".
bool colours_listing(colour_choice choice, bool terminal_takes_colour, const char* no_color,
                     const char* term);

/// Whether the terminal is to be asked if it takes colour (and made to, where it can): only where
/// its answer may colour the listing, `always`, or automatic without NO_COLOR or a dumb TERM.
bool asks_terminal_colour(colour_choice choice, const char* no_color, const char* term);
