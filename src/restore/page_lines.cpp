#include "restore/page_lines.h"

#include <algorithm>
#include <array>

#include "list/page_format.h"
#include "restore/full_line_reader.h"
#include "restore/line_readers.h"
#include "restore/note_lines.h"
#include "system/sector_sizes.h"

void fail_listing(listing_parser& parser, listing_fault fault) {
  // Before a line that opens like a header, nothing suggests a listing at all.
  parser.error =
      listing_error{parser.line, parser.header_seen ? fault : listing_fault::not_a_listing};
}

namespace {

// The positions of bytes in OUTPUT, the one place that multiplies by the sector size.

// Where sector `sector` (from 1) of `size` bytes starts; false where that is past any offset
// there can be.
bool sector_start(const listing_bounds& bounds, std::uint64_t size, std::uint64_t sector,
                  std::uint64_t& at) {
  if (sector - 1 > bounds.end / size) return false;
  at = (sector - 1) * size;
  return true;
}

// True where `sectors` sectors of `count` bytes each, from `at`, end within the bounds.
bool ends_within(const listing_bounds& bounds, std::uint64_t at, std::uint64_t sectors,
                 std::uint64_t count) {
  return at <= bounds.end && sectors <= (bounds.end - at) / count;
}

}  // namespace

// The sectors of the page so far, first..last.
std::uint64_t page_sectors(const restored_page& page) {
  return page.last - page.first + 1;
}

void expect_empty_line(listing_parser& parser, std::string_view line, listing_part next) {
  if (!line.empty()) return fail_listing(parser, listing_fault::empty_line_expected);
  parser.expected = next;
}

bool size_unsettled(const listing_size& size) {
  return size.decided && !size.stated && size.bytes > SECTOR_SIZE && !size.long_page;
}

void refuse_unsettled_size(listing_parser& parser) {
  parser.error = {parser.size.first_header_line, listing_fault::listed_with_other_size,
                  SECTOR_SIZE};
}

namespace {

// The size a page of `count` bytes is a whole sector of, where --sector-size takes it and it is
// above `size`; 0 otherwise. A shorter page (a file's last sector) does not tell its size: a
// size it merely fits would be a guess, and following it would put the page in a wrong place.
std::uint64_t whole_sector_size(std::uint64_t count, std::uint64_t size) {
  return count > size && is_sector_size(count) ? count : 0;
}

// True where the header names another size than the listing's first header did.
bool size_differs(const listing_size& size, const header_fields& header) {
  const bool stated = header.stated_size != 0;
  return size.decided && (stated != size.stated || (stated && header.stated_size != size.bytes));
}

// A page's length past its size: the size in force is named, and where the header names
// none (an older listing of larger sectors) the size it fits. A header unlike the first is
// first of all a change of size.
void refuse_length(listing_parser& parser, const header_fields& header) {
  if (size_differs(parser.size, header)) {
    return fail_listing(parser, listing_fault::sector_size_changes);
  }
  const std::uint64_t size = header.stated_size != 0 ? header.stated_size : parser.size.bytes;
  fail_listing(parser, listing_fault::length_over_sector_size);
  parser.error.size = size;
  if (header.stated_size == 0) parser.error.hint = whole_sector_size(header.count, size);
}

// The header's sector size against the listing's: the first header decides it, where no size
// was given that it must agree with.
bool take_header_size(listing_parser& parser, const header_fields& header) {
  listing_size& size = parser.size;
  if (header.count > SECTOR_SIZE) size.long_page = true;
  // Every header after the first: the same as it.
  if (size.decided) {
    if (!size_differs(size, header)) return true;
    fail_listing(parser, listing_fault::sector_size_changes);
    return false;
  }
  const bool stated = header.stated_size != 0;
  const std::uint64_t bytes = stated ? header.stated_size : parser.bounds.sector_size;
  if (stated && parser.bounds.size_given && bytes != parser.bounds.sector_size) {
    fail_listing(parser, listing_fault::listed_with_other_size);
    parser.error.size = bytes;
    return false;
  }
  size = {true, stated, bytes, parser.line, header.count > SECTOR_SIZE, size.judged_elsewhere};
  parser.page.bytes.resize(bytes);
  return true;
}

}  // namespace

void take_header(listing_parser& parser, std::string_view line) {
  if (has_file_label(line)) parser.header_seen = true;
  const header_fields header = read_header_line(line, parser.size.bytes);
  if (header.fault != listing_fault::none) {
    if (header.fault == listing_fault::length_over_sector_size)
      return refuse_length(parser, header);
    return fail_listing(parser, header.fault);
  }
  if (!take_header_size(parser, header)) return;
  bool skips = false;
  const bool earlier_elsewhere = parser.earlier_page_elsewhere;
  if (parser.any_page && !earlier_elsewhere) {
    if (!parser.sectors_left || header.sector < parser.next_sector) {
      return fail_listing(parser, listing_fault::not_consecutive);
    }
    // Under --undo a page passed over leaves its place as it is: the next page seeks past it.
    skips = header.sector != parser.next_sector || parser.page_dropped;
    if (skips && !parser.bounds.gaps_allowed)
      return fail_listing(parser, listing_fault::not_consecutive);
  }
  std::uint64_t offset = parser.next_offset;
  if ((skips || !parser.any_page || earlier_elsewhere) &&
      !sector_start(parser.bounds, parser.size.bytes, header.sector, offset)) {
    return fail_listing(parser, listing_fault::sector_out_of_range);
  }
  if (!ends_within(parser.bounds, offset, 1, header.count)) {
    return fail_listing(parser, listing_fault::sector_out_of_range);
  }
  parser.page.first = parser.page.last = header.sector;
  parser.page.count = static_cast<std::size_t>(header.count);
  parser.page.whole = header.count == parser.size.bytes;
  parser.page.unreadable_line = 0;
  parser.page.offset = offset;
  parser.page.header_line = parser.line;
  parser.page.skips = skips;
  parser.dump_bytes = 0;
  parser.page_has_other = false;
  parser.field_lines = 0;
  parser.page_dropped = false;
  parser.expected = listing_part::header_gap;
  if (earlier_elsewhere) {
    parser.earlier_page_elsewhere = false;
    parser.opening = {true, header.sector, offset, parser.line};
  }
}

namespace {

void count_dump_line(listing_parser& parser, std::size_t index, std::size_t bytes) {
  parser.dump_bytes += bytes;
  if (parser.dump_bytes == parser.page.count) {
    parser.expected = listing_part::page_done;
  } else {
    parser.expected = index % 2 == 1 ? listing_part::pair_gap : listing_part::dump_line;
  }
}

// Where the dump lines would be, the one line of a page whose sectors could not be read: it is
// checked as a repeat line is, against the header above it. A run is of whole sectors (only the
// input's short last sector gets a shorter length, on a page of its own).
void take_unreadable_line(listing_parser& parser, std::string_view line) {
  const unreadable_fields run = read_unreadable_line(line);
  if (run.fault != listing_fault::none) return fail_listing(parser, run.fault);
  if (run.first != parser.page.first) return fail_listing(parser, listing_fault::not_consecutive);
  if (run.last != run.first && !parser.page.whole) {
    return fail_listing(parser, listing_fault::length_mismatch);
  }
  if (!ends_within(parser.bounds, parser.page.offset, run.last - run.first + 1,
                   parser.page.count)) {
    return fail_listing(parser, listing_fault::sector_out_of_range);
  }
  parser.page.last = run.last;
  parser.page.unreadable_line = parser.line;
  parser.expected = listing_part::repeat_done;
}

}  // namespace

void take_dump_line(listing_parser& parser, std::string_view line) {
  if (line.empty()) return fail_listing(parser, listing_fault::dump_line_missing);
  if (parser.dump_bytes == 0 && has_sector_label(line)) return take_unreadable_line(parser, line);
  const std::size_t index = parser.dump_bytes / LINE_BYTES;
  const std::size_t expected = std::min(LINE_BYTES, parser.page.count - parser.dump_bytes);
  const listing_fault fault =
      read_dump_line(line, index, expected, parser.page.bytes.data() + parser.dump_bytes);
  if (fault != listing_fault::none) return fail_listing(parser, fault);
  if (parser.looks_at_shown &&
      !dump_line_shows(line, index, parser.page.bytes.data() + parser.dump_bytes, expected)) {
    ++parser.tally.differing_lines;
  }
  count_dump_line(parser, index, expected);
}

// The hot path: full dump lines ending in CR LF, and the LFs above their pairs, read from `at`
// at a line's start without looking for the line's end. It stops at anything else, which the
// line-by-line path then reads (or names the fault in), so both paths read a listing alike.
// Wide lines (a sector above 4096 bytes) are left to the line-by-line path.
std::size_t take_full_lines(listing_parser& parser, std::string_view chunk, std::size_t at) {
  const std::size_t index = parser.dump_bytes / LINE_BYTES;
  const std::size_t whole_lines_left = (parser.page.count - parser.dump_bytes) / LINE_BYTES;
  const std::size_t most = index < page_format::NARROW_LINES
                               ? std::min(whole_lines_left, page_format::NARROW_LINES - index)
                               : 0;
  const full_lines_run run = read_full_lines(
      chunk.data() + at, chunk.size() - at, index, most, parser.expected == listing_part::pair_gap,
      parser.looks_at_shown, parser.page.bytes.data() + parser.dump_bytes);
  parser.line += run.lines + run.gaps;
  parser.tally.differing_lines += run.differing;
  parser.dump_bytes += run.lines * LINE_BYTES;
  if (parser.dump_bytes == parser.page.count) {
    parser.expected = listing_part::page_done;
  } else {
    parser.expected = run.gap_due ? listing_part::pair_gap : listing_part::dump_line;
  }
  return at + run.consumed;
}

bool take_other_line(listing_parser& parser, std::string_view line) {
  if (!is_other_line(line)) return false;
  // Under a dump line only, one at most: after a dump line the parser expects the next dump
  // line of its pair, the gap above the next pair, or the page's end.
  const std::size_t index = parser.dump_bytes == 0 ? 0 : (parser.dump_bytes - 1) / LINE_BYTES;
  const bool after_dump_line =
      parser.dump_bytes > 0 && parser.page.unreadable_line == 0 &&
      (parser.expected == listing_part::pair_gap || parser.expected == listing_part::page_done ||
       (parser.expected == listing_part::dump_line && index % 2 == 0));
  if (!after_dump_line || parser.other_line + 1 == parser.line) {
    fail_listing(parser, listing_fault::bad_other_line);
    return true;
  }
  const std::size_t first = index * LINE_BYTES;
  unsigned char* const bytes = parser.page.bytes.data() + first;
  std::array<unsigned char, LINE_BYTES> scratch{};
  unsigned char* const undone = parser.bounds.undo ? bytes : scratch.data();
  const listing_fault fault =
      read_other_line(line, index, parser.dump_bytes - first, bytes, undone);
  if (fault != listing_fault::none) {
    fail_listing(parser, fault);
    return true;
  }
  parser.other_line = parser.line;
  parser.page_has_other = true;
  parser.any_other = true;
  return true;
}

void take_line_after_bytes(listing_parser& parser, std::string_view line) {
  if (line.empty()) {
    parser.expected = listing_part::repeat_line;
  } else {
    fail_listing(parser, looks_like_dump_line(line) ? listing_fault::length_mismatch
                                                    : listing_fault::form_feed_expected);
  }
}

void take_repeat_line(listing_parser& parser, std::string_view line) {
  // A second empty line: the form feed is missing, not a repeat line.
  if (line.empty()) return fail_listing(parser, listing_fault::form_feed_expected);
  if (looks_like_dump_line(line)) return fail_listing(parser, listing_fault::length_mismatch);
  // Why --find or --compare listed the page: checked for its form, no bytes in it.
  if (is_note_line(line)) {
    const listing_fault fault = check_note_line(line, parser.page.first, parser.page.count);
    if (fault != listing_fault::none) return fail_listing(parser, fault);
    // What OTHER held there was never read, so there is nothing to put back: the undo is
    // refused before anything is written, rather than leaving FILE's bytes there unsaid.
    if (parser.bounds.undo && says_other_unreadable(line)) {
      return fail_listing(parser, listing_fault::other_was_unreadable);
    }
    parser.expected = listing_part::repeat_done;
    return;
  }
  const repeat_fields run = read_repeat_line(line);
  if (run.fault != listing_fault::none) return fail_listing(parser, run.fault);
  // OTHER's bytes are of one sector: no listing shows them for a run of repeats, and undone
  // they would be written into every sector of the run.
  if (parser.page_has_other) return fail_listing(parser, listing_fault::bad_other_line);
  if (run.same_as != parser.page.first) return fail_listing(parser, listing_fault::bad_repeat_line);
  if (parser.page.first == UINT64_MAX || run.first != parser.page.first + 1) {
    return fail_listing(parser, listing_fault::not_consecutive);
  }
  if (!ends_within(parser.bounds, parser.page.offset, run.last - parser.page.first + 1,
                   parser.page.count)) {
    return fail_listing(parser, listing_fault::sector_out_of_range);
  }
  parser.page.last = run.last;
  parser.expected = listing_part::repeat_done;
}
