/*
 * Renders a page as a header followed by a dump, with one shared skeleton for every instruction
 * set. The skeleton takes the builder of full 16-byte lines as a function pointer, while a short
 * last line goes through the portable `put_line` on all paths, so the paths differ only in how
 * full lines are made. The pickers choose a path from what the processor supports. A caller that
 * lists many pages can instead pair the cached header with a dump renderer, which leaves the
 * header out.
 */
#include "list/sector_listing.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "list/listing_limits.h"
#include "list/page_format.h"
#include "list/page_text.h"
#include "list/sector_listing_x86.h"
#include "system/cpu_features.h"

namespace {

using namespace page_text;

// The general line: `present` bytes (1 to 16) shown, the remaining cells blank.
char* put_line(char* out, const unsigned char* bytes, std::size_t present, std::size_t line) {
  // Lines from NARROW_LINES (256, offset 1000h) on need a fourth offset digit, so they take one
  // more leading space and sit one column further right.
  if (line < NARROW_LINES) {
    out = put(out, {LINE_PREFIXES[line].data(), PREFIX_LENGTH});
  } else {
    const auto prefix = wide_line_prefix(line);
    *out++ = ' ';
    out = put(out, {prefix.data(), PREFIX_LENGTH});
  }
  for (std::size_t i = 0; i < LINE_BYTES; ++i) {
    if (i < present) {
      out = put(out, {HEX_PAIRS[bytes[i]].data(), 2});
      *out++ = cell_separator(i);
    } else {
      // A missing byte blanks its two digits and its separator, so the divider stays in its
      // column: a line of 6 bytes gets 10 blank cells, 30 spaces.
      out = put(out, "   ");
    }
  }
  out = put(out, DIVIDER);
  // The character column is not padded; the line end follows the last shown byte directly.
  for (std::size_t i = 0; i < present; ++i) *out++ = SHOWN_AS[bytes[i]];
  return put(out, LINE_END);
}

// Renders `lines` full lines starting at line 0, with the LF above each pair.
using full_lines_renderer = char* (*)(char* out, const unsigned char* bytes, std::size_t lines);

char* put_full_lines_portable(char* out, const unsigned char* bytes, std::size_t lines) {
  for (std::size_t line = 0; line < lines; ++line) {
    if (line % 2 == 0) *out++ = PAIR_GAP;
    out = put_line(out, bytes + line * LINE_BYTES, LINE_BYTES, line);
  }
  return out;
}

std::size_t render_dump_using(full_lines_renderer put_full_lines, char* out,
                              const unsigned char* bytes, std::size_t count) {
  char* const start = out;
  // For 22 bytes this gives one full line and a rest of 6. A count that is a multiple of 16 has no
  // short line.
  const std::size_t full_lines = count / LINE_BYTES;
  out = put_full_lines(out, bytes, full_lines);
  if (const std::size_t rest = count % LINE_BYTES; rest != 0) {
    if (full_lines % 2 == 0) *out++ = PAIR_GAP;
    out = put_line(out, bytes + full_lines * LINE_BYTES, rest, full_lines);
  }
  *out++ = PAGE_END;
  return static_cast<std::size_t>(out - start);
}

std::size_t render_page_using(full_lines_renderer put_full_lines, char* out, std::string_view name,
                              std::uint64_t sector, const unsigned char* bytes, std::size_t count,
                              std::size_t sector_size) {
  // The dump starts right where the header ends, so the page length is the header's length plus
  // the dump's.
  char* const dump = put_header(out, name, sector, count, sector_size);
  return static_cast<std::size_t>(dump - out) +
         render_dump_using(put_full_lines, dump, bytes, count);
}

}  // namespace

std::size_t render_page_portable(char* out, std::string_view name, std::uint64_t sector,
                                 const unsigned char* bytes, std::size_t count,
                                 std::size_t sector_size) {
  return render_page_using(put_full_lines_portable, out, name, sector, bytes, count, sector_size);
}

std::size_t render_dump_portable(char* out, const unsigned char* bytes, std::size_t count) {
  return render_dump_using(put_full_lines_portable, out, bytes, count);
}

#ifdef TULVO_X86

std::size_t render_page_ssse3(char* out, std::string_view name, std::uint64_t sector,
                              const unsigned char* bytes, std::size_t count,
                              std::size_t sector_size) {
  return render_page_using(put_full_lines_ssse3, out, name, sector, bytes, count, sector_size);
}

std::size_t render_page_avx2(char* out, std::string_view name, std::uint64_t sector,
                             const unsigned char* bytes, std::size_t count,
                             std::size_t sector_size) {
  return render_page_using(put_full_lines_avx2, out, name, sector, bytes, count, sector_size);
}

std::size_t render_dump_ssse3(char* out, const unsigned char* bytes, std::size_t count) {
  return render_dump_using(put_full_lines_ssse3, out, bytes, count);
}

std::size_t render_dump_avx2(char* out, const unsigned char* bytes, std::size_t count) {
  return render_dump_using(put_full_lines_avx2, out, bytes, count);
}

#else

// Without the x86 builders these names still exist and give the portable result, so callers need
// no conditional code of their own.
std::size_t render_page_ssse3(char* out, std::string_view name, std::uint64_t sector,
                              const unsigned char* bytes, std::size_t count,
                              std::size_t sector_size) {
  return render_page_portable(out, name, sector, bytes, count, sector_size);
}

std::size_t render_page_avx2(char* out, std::string_view name, std::uint64_t sector,
                             const unsigned char* bytes, std::size_t count,
                             std::size_t sector_size) {
  return render_page_portable(out, name, sector, bytes, count, sector_size);
}

std::size_t render_dump_ssse3(char* out, const unsigned char* bytes, std::size_t count) {
  return render_dump_portable(out, bytes, count);
}

std::size_t render_dump_avx2(char* out, const unsigned char* bytes, std::size_t count) {
  return render_dump_portable(out, bytes, count);
}

#endif

page_renderer best_page_renderer() {
  // AVX2 is asked first because processors that have it also have SSSE3; the other order would
  // never reach the AVX2 path.
  if (cpu_has_avx2()) return render_page_avx2;
  if (cpu_has_ssse3()) return render_page_ssse3;
  return render_page_portable;
}

// Asks in the same order as the page picker, so both settle on the same path.
dump_renderer best_dump_renderer() {
  if (cpu_has_avx2()) return render_dump_avx2;
  if (cpu_has_ssse3()) return render_dump_ssse3;
  return render_dump_portable;
}

std::size_t render_page(char* out, std::string_view name, std::uint64_t sector,
                        const unsigned char* bytes, std::size_t count, std::size_t sector_size) {
  // The processor is asked once, when the first page is rendered.
  static const page_renderer best = best_page_renderer();
  // The language makes the initialisation of a local static thread-safe, so first calls from
  // several threads still pick only once.
  return best(out, name, sector, bytes, count, sector_size);
}

std::size_t render_header_cached(char* out, header_cache& cache, std::string_view name,
                                 std::uint64_t sector, std::size_t count) {
  // A `count` of 0 marks a cache without a header yet; pages have at least one byte, so it cannot
  // be a real length.
  if (cache.count == 0 || cache.name != name) {
    cache.name = name;
    // Sized before writing, because the puts below write straight into the string's storage. A
    // name shorter than NAME_SIZE is padded to it, a longer one takes its own length.
    cache.before_sector.resize(PAGE_START.size() + std::max(name.size(), NAME_SIZE) +
                               SECTOR_LABEL.size());
    char* end = put(cache.before_sector.data(), PAGE_START);
    end = put_padded(end, name, NAME_SIZE);
    put(end, SECTOR_LABEL);
    // Zero differs from the length of any page, so the tail is made anew as well.
    cache.count = 0;
  }
  // In a listing of equal sectors this runs for the first page and again for a shorter last one.
  if (count != cache.count) {
    char tail[96];
    char* const end = put_header_tail(tail, count, cache.sector_size);
    cache.after_sector.assign(tail, static_cast<std::size_t>(end - tail));
    cache.count = count;
  }
  char* const start = out;
  out = put(out, cache.before_sector);
  // The sector's numbers are the only part formatted on each call. Sector 1 is padded to four
  // columns, "   1 (1", and the cached tail goes on with "h)".
  out = put_number<10>(out, sector, 4);
  out = put(out, " (");
  out = put_number<16>(out, sector, 0);
  out = put(out, cache.after_sector);
  return static_cast<std::size_t>(out - start);
}
