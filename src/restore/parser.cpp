#include "restore/parser.h"

#include <algorithm>
#include <cstring>

#include "list/listing_limits.h"
#include "list/page_format.h"
#include "restore/field_lines.h"
#include "restore/line_readers.h"
#include "restore/margins.h"
#include "restore/page_lines.h"

namespace {

std::string_view without_end_crs(std::string_view line) {
  while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// Before the first page: the banner's lines, its empty line, and the prompts that open the
// first page's opening line. True where `line` was one of them.
bool take_opening_line(listing_parser& parser, std::string_view line) {
  if (is_banner_line(line)) {
    parser.banner_blank_due = is_banner_second_line(line);
    return true;
  }
  if (line.empty() && parser.banner_blank_due) {
    parser.banner_blank_due = false;
    return true;
  }
  parser.banner_blank_due = false;
  bool had_prompt = false;
  const std::string_view rest = without_prompts(line, had_prompt);
  if (!had_prompt) return false;
  expect_empty_line(parser, rest, listing_part::page_gap);
  return true;
}

// Between a form feed and the next page's header, a line that is no part of a page may be the
// first of the listing's closing lines.
bool may_open_closing(const listing_parser& parser, std::string_view line) {
  if (!parser.any_page) return false;
  switch (parser.expected) {
    case listing_part::page_start:
    case listing_part::page_gap:
      return !line.empty() && is_closing_line(line);
    case listing_part::header:
      return !has_file_label(line) && is_closing_line(line);
    default:
      return false;
  }
}

// True where a fault in `line` may be the listing's end rather than a page's: a line after a
// form feed, where the next page opens, that does not open like a header.
bool may_follow_last_page(const listing_parser& parser, std::string_view line) {
  if (!parser.any_page || has_file_label(line)) return false;
  return parser.expected == listing_part::page_start || parser.expected == listing_part::page_gap ||
         parser.expected == listing_part::header;
}

void take_page_line(listing_parser& parser, std::string_view line) {
  switch (parser.expected) {
    case listing_part::page_start:
      return expect_empty_line(parser, line, listing_part::page_gap);
    case listing_part::page_gap:
      return expect_empty_line(parser, line, listing_part::header);
    case listing_part::header:
      return take_header(parser, line);
    case listing_part::header_gap:
      return expect_empty_line(parser, line, listing_part::pair_gap);
    case listing_part::pair_gap:
      if (take_other_line(parser, line)) return;
      return expect_empty_line(parser, line, listing_part::dump_line);
    case listing_part::dump_line:
      if (take_other_line(parser, line)) return;
      return take_dump_line(parser, line);
    case listing_part::page_done:
      if (take_other_line(parser, line)) return;
      return take_line_after_bytes(parser, line);
    case listing_part::repeat_line:
      if (take_field_title(parser, line)) return;
      return take_repeat_line(parser, line);
    case listing_part::repeat_done:
      return take_line_before_block(parser, line);
    case listing_part::field_title:
      return take_expected_title(parser, line);
    case listing_part::field_lines:
      return take_field_line(parser, line);
  }
}

void take_line(listing_parser& parser, std::string_view text) {
  // A coloured page reads as the plain one; the full dump lines of a plain page never come here,
  // and its other lines hold no ESC. A header's name is kept as it is: only the header's own
  // escapes stand around it.
  std::string_view line = without_end_crs(text);
  constexpr std::size_t SHORTEST_SGR = 3;  // "\x1b[m"
  if (line.size() < SHORTEST_SGR) {
    // The empty lines around every header: nothing to look for.
  } else if (parser.expected == listing_part::header) {
    // A plain header opens with a space and ends with ')'.
    if (line.front() == '\x1b' || line.back() == 'm') line = without_outer_colour(line);
  } else if (std::memchr(line.data(), '\x1b', line.size()) != nullptr) {
    line = without_end_crs(without_colour(line, parser.stripped));
  }
  // Held after a line that is no part of a page: a form feed to come makes it that page's
  // fault, the listing's end makes it the last page's text cut short. More lines than a page
  // has mean the listing went on: then it is the fault it was, and an endless stream of text
  // from a pipe is not read for ever.
  if (parser.held_fault.fault != listing_fault::none) {
    // A page's lines: its dump lines with a line or an empty one under each, its other lines,
    // and its blocks of fields with the empty line above each.
    if (++parser.lines_held > parser.size.bytes / LINE_BYTES * 2 + 64 + 2 * MAX_FIELD_LINES) {
      parser.error = parser.held_fault;
    }
    return;
  }
  if (parser.in_closing || may_open_closing(parser, line)) {
    // After the last page, anything but blanks and closing messages is a page cut short.
    parser.in_closing = true;
    if (!is_closing_line(line)) fail_listing(parser, listing_fault::cut_short);
    return;
  }
  if (!parser.any_page && parser.expected == listing_part::page_start &&
      take_opening_line(parser, line)) {
    return;
  }
  const bool may_be_the_end = may_follow_last_page(parser, line);
  take_page_line(parser, line);
  if (may_be_the_end && parser.error.fault != listing_fault::none) {
    parser.held_fault = parser.error;
    parser.lines_held = 0;
    parser.error = {0, listing_fault::none};
  }
}

// What a page that ended holds for OUTPUT. Its bytes reach no further than the bounds' end, so
// no sum here can overflow.
void count_page(listing_tally& tally, const restored_page& page) {
  const std::uint64_t sectors = page_sectors(page);
  if (page.unreadable_line != 0) {
    tally.unreadable += sectors;
    return;
  }
  tally.sectors += sectors;
  tally.bytes += sectors * page.count;
}

// A form feed at the start of a line: true where it ends a page.
bool take_form_feed(listing_parser& parser) {
  if (parser.held_fault.fault != listing_fault::none) {
    parser.error = parser.held_fault;  // more pages follow: the held line was a page's fault
    return false;
  }
  if (parser.in_closing) {
    fail_listing(parser, listing_fault::cut_short);
    return false;
  }
  switch (parser.expected) {
    case listing_part::page_done:
    case listing_part::repeat_done:
    case listing_part::field_lines: {
      // Under --undo only the pages that show OTHER's bytes are written.
      const bool passed_over = parser.bounds.undo && !parser.page_has_other;
      if (!passed_over) count_page(parser.tally, parser.page);
      parser.any_page = true;
      parser.sectors_left = parser.page.last != UINT64_MAX;
      parser.next_sector = parser.page.last + 1;
      parser.next_offset = parser.page.offset + page_sectors(parser.page) * parser.page.count;
      parser.page_dropped = passed_over;
      // What follows the form feed on its line is the next page's opening empty line.
      parser.expected = listing_part::page_start;
      return !passed_over;
    }
    case listing_part::pair_gap:
    case listing_part::dump_line:
      fail_listing(parser, listing_fault::length_mismatch);
      break;
    case listing_part::header:
      fail_listing(parser, listing_fault::bad_page_header);
      break;
    case listing_part::repeat_line:
      fail_listing(parser, listing_fault::bad_repeat_line);
      break;
    case listing_part::field_title:
      // The empty line above stood where the form feed goes.
      fail_listing(parser, listing_fault::form_feed_expected);
      --parser.error.line;
      break;
    default:
      fail_listing(parser, listing_fault::empty_line_expected);
      break;
  }
  return false;
}

}  // namespace

listing_parser make_listing_parser(const listing_bounds& bounds, bool looks_at_shown) {
  listing_parser parser{};
  parser.bounds = bounds;
  parser.looks_at_shown = looks_at_shown;
  parser.page.bytes.resize(bounds.sector_size);
  parser.expected = listing_part::page_start;
  parser.line = 1;
  parser.error = {0, listing_fault::none};
  parser.held_fault = {0, listing_fault::none};
  parser.size.bytes = bounds.sector_size;
  parser.at_line_start = true;
  return parser;
}

listing_parser make_piece_parser(const listing_bounds& bounds) {
  listing_parser parser = make_listing_parser(bounds);
  // As a whole listing's parser stands after a form feed, but with no next sector known.
  parser.header_seen = true;
  parser.any_page = true;
  parser.sectors_left = true;
  parser.earlier_page_elsewhere = true;
  parser.size.judged_elsewhere = true;
  return parser;
}

void add_tally(listing_tally& tally, const listing_tally& more) {
  tally.sectors += more.sectors;
  tally.bytes += more.bytes;
  tally.unreadable += more.unreadable;
  tally.differing_lines += more.differing_lines;
}

parse_step parse_listing(listing_parser& parser, std::string_view chunk) {
  std::size_t at = 0;
  while (at < chunk.size() && parser.error.fault == listing_fault::none) {
    if (parser.partial.empty() &&
        (parser.expected == listing_part::dump_line || parser.expected == listing_part::pair_gap)) {
      at = take_full_lines(parser, chunk, at);
      if (at == chunk.size()) break;
    }
    if (parser.partial.empty() && chunk[at] == page_format::PAGE_END) {
      ++at;
      parser.at_line_start = false;
      if (take_form_feed(parser)) return {at, true};
      continue;
    }
    const void* lf = std::memchr(chunk.data() + at, '\n', chunk.size() - at);
    const std::size_t end =
        lf == nullptr ? chunk.size()
                      : static_cast<std::size_t>(static_cast<const char*>(lf) - chunk.data());
    const std::string_view piece = chunk.substr(at, end - at);
    if (parser.partial.size() + piece.size() > MAX_LINE_LENGTH) {
      fail_listing(parser, listing_fault::line_too_long);
      return {end, false};
    }
    if (lf == nullptr) {
      // The line goes on in the next chunk.
      parser.at_line_start = false;
      parser.partial.insert(parser.partial.end(), piece.begin(), piece.end());
      return {end, false};
    }
    at = end + 1;
    if (parser.partial.empty()) {
      take_line(parser, piece);
    } else {
      parser.partial.insert(parser.partial.end(), piece.begin(), piece.end());
      take_line(parser, {parser.partial.data(), parser.partial.size()});
      parser.partial.clear();
    }
    ++parser.line;
    parser.at_line_start = true;
  }
  return {at, false};
}

namespace {

// The last line, which has no line end of its own: a closing line after the last page, or
// before any page the prompts alone (a listing of nothing, saved after typed names).
bool last_line_is_margin(const listing_parser& parser) {
  if (parser.partial.empty()) return true;
  const std::string_view line = without_end_crs({parser.partial.data(), parser.partial.size()});
  if (parser.in_closing || parser.any_page) return is_closing_line(line);
  bool had_prompt = false;
  return !parser.any_page && parser.expected == listing_part::page_start &&
         without_prompts(line, had_prompt).empty() && had_prompt;
}

}  // namespace

bool finish_listing(listing_parser& parser) {
  if (parser.error.fault != listing_fault::none) return false;
  if (parser.held_fault.fault != listing_fault::none) {
    // After the last page, text that is no part of a listing.
    parser.error = {parser.held_fault.line, listing_fault::cut_short};
    return false;
  }
  // After a form feed, the empty lines that open a page may be an editor's last line ends.
  const bool between_pages = parser.expected == listing_part::page_start || parser.in_closing ||
                             (parser.any_page && (parser.expected == listing_part::page_gap ||
                                                  parser.expected == listing_part::header));
  if (between_pages && last_line_is_margin(parser)) {
    if (parser.bounds.undo && !parser.any_other && !parser.size.judged_elsewhere) {
      // Named at the listing's last line: nothing before it was any use.
      const std::uint64_t last = parser.at_line_start ? parser.line - 1 : parser.line;
      parser.error = {std::max<std::uint64_t>(last, 1), listing_fault::nothing_to_undo};
      return false;
    }
    if (!size_unsettled(parser.size) || parser.size.judged_elsewhere) return true;
    refuse_unsettled_size(parser);
    return false;
  }
  // Ending before anything that looks like a page: nothing there was a listing.
  if (!parser.header_seen) parser.line = 1;
  fail_listing(parser, listing_fault::cut_short);
  return false;
}
