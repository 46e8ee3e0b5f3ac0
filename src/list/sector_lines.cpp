/*
 * Composes the lines that speak about sectors as raw bytes in a caller's buffer. Each step writes
 * at `out` and hands back the position after its text, so the order of the statements is the order
 * on the page; a renderer keeps its `start` and returns the distance as the length. Nothing here
 * checks for room, so the caller must provide it. The span and cause helpers are shared, which
 * keeps wording and masking alike wherever they are used.
 */
#include "list/sector_lines.h"

#include "list/page_format.h"
#include "list/page_text.h"

using namespace page_text;

namespace {

/// "\n Sector S (Sh" for one sector, "\n Sectors S-E (Sh-Eh" for a run: the opening that the
/// repeat and unreadable lines share, up to the closing parenthesis.
char* put_sector_span(char* out, std::uint64_t first, std::uint64_t last) {
  // Only `last` above `first` counts as a run; equal bounds give the singular form. Sectors 16 to
  // 25 come out as "\n Sectors 16-25 (10h-19h)", sector 16 alone as "\n Sector 16 (10h)".
  out = put(out, last > first ? "\n Sectors " : "\n Sector ");
  out = put_number<10>(out, first, 0);
  if (last > first) {
    out = put(out, "-");
    out = put_number<10>(out, last, 0);
  }
  out = put(out, " (");
  out = put_number<16>(out, first, 0);
  if (last > first) {
    out = put(out, "h-");
    out = put_number<16>(out, last, 0);
  }
  return put(out, "h)");
}

/// The system's words for a read error, bounded and with every byte shown as the character
/// column shows it, so the line stays one line.
char* put_cause(char* out, std::string_view cause) {
  // `substr` stops at the end of a shorter cause, and an empty one adds nothing. The cast is
  // needed because plain char may be signed: a byte from 0x80 up would then index before the
  // table.
  for (const char c : cause.substr(0, UNREADABLE_CAUSE_LIMIT))
    *out++ = SHOWN_AS[static_cast<unsigned char>(c)];
  return out;
}

}  // namespace

std::size_t render_repeat_line(char* out, std::uint64_t first, std::uint64_t last,
                               std::uint64_t repeated) {
  char* const start = out;
  out = put_sector_span(out, first, last);
  out = put(out, last > first ? " are the same as sector " : " is the same as sector ");
  out = put_number<10>(out, repeated, 0);
  out = put(out, "\r\n");
  return static_cast<std::size_t>(out - start);
}

std::size_t render_unreadable_line(char* out, std::uint64_t first, std::uint64_t last,
                                   std::string_view cause) {
  char* const start = out;
  out = put_sector_span(out, first, last);
  out = put(out, UNREADABLE_TEXT);
  out = put_cause(out, cause);
  out = put(out, "\r\n");
  return static_cast<std::size_t>(out - start);
}

std::size_t render_unreadable_page(char* out, std::string_view name, std::uint64_t first,
                                   std::uint64_t last, std::size_t count, std::size_t sector_size,
                                   std::string_view cause) {
  char* const start = out;
  out = put_header(out, name, first, count, sector_size);
  // The line renderer returns a length, not a position, so it is added to `out`.
  out += render_unreadable_line(out, first, last, cause);
  *out++ = PAGE_END;
  return static_cast<std::size_t>(out - start);
}

std::size_t render_found_line(char* out, std::size_t offset, std::uint64_t byte,
                              std::uint64_t more) {
  char* const start = out;
  out = put(out, "\n Found at offset ");
  out = put_number<16>(out, offset, 0);
  out = put(out, " (byte ");
  out = put_number<10>(out, byte, 0);
  out = put(out, ")");
  // `more` leaves out the match shown, so 0 drops the suffix. Offset 16, byte 1040 and `more` 2
  // give "Found at offset 10 (byte 1040) and 2 more": the offset is hex, the byte decimal.
  if (more > 0) {
    out = put(out, " and ");
    out = put_number<10>(out, more, 0);
    out = put(out, " more");
  }
  out = put(out, "\r\n");
  return static_cast<std::size_t>(out - start);
}

std::size_t render_differs_line(char* out, std::string_view other, std::size_t bytes,
                                std::size_t first) {
  char* const start = out;
  out = put(out, "\n Differs from ");
  out = put(out, other);
  out = put(out, " in ");
  out = put_number<10>(out, bytes, 0);
  out = put(out, bytes == 1 ? " byte, first at offset " : " bytes, first at offset ");
  out = put_number<16>(out, first, 0);
  out = put(out, "\r\n");
  return static_cast<std::size_t>(out - start);
}

std::size_t render_other_ends_line(char* out, std::string_view other, std::size_t end) {
  char* const start = out;
  out = put(out, "\n Differs from ");
  out = put(out, other);
  out = put(out, ", which ends at offset ");
  // Hex, and counted within the sector: an `end` of 256 shows as 100.
  out = put_number<16>(out, end, 0);
  out = put(out, " of this sector\r\n");
  return static_cast<std::size_t>(out - start);
}

std::size_t render_other_unreadable_line(char* out, std::uint64_t sector, std::string_view other,
                                         std::string_view cause) {
  char* const start = out;
  // Passing the sector as both bounds selects the singular form of the span.
  out = put_sector_span(out, sector, sector);
  out = put(out, " of ");
  out = put(out, other);
  out = put(out, UNREADABLE_TEXT);
  out = put_cause(out, cause);
  out = put(out, "\r\n");
  return static_cast<std::size_t>(out - start);
}
