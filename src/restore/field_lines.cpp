#include "restore/field_lines.h"

#include <cstdint>

#include "list/field_blocks.h"
#include "list/listing_limits.h"
#include "restore/page_lines.h"

namespace {

/// Reads the lower-case hex number (3 to 16 digits, as a field's range is written) that opens
/// `text`, moving past it; false where none does.
bool take_offset(std::string_view& text, std::uint64_t& value) {
  std::size_t digits = 0;
  value = 0;
  while (digits < text.size() && digits <= 16) {
    const char c = text[digits];
    const bool decimal = c >= '0' && c <= '9';
    if (!decimal && !(c >= 'a' && c <= 'f')) break;
    value = value << 4U | static_cast<std::uint64_t>(decimal ? c - '0' : c - 'a' + 10);
    ++digits;
  }
  if (digits < 3 || digits > 16) return false;
  text.remove_prefix(digits);
  return true;
}

/// " = FIRST-LAST  NAME: VALUE": a range that starts inside the page's bytes.
bool is_field_line(std::string_view line, std::uint64_t page_count) {
  if (!line.starts_with(FIELD_MARK)) return false;
  line.remove_prefix(FIELD_MARK.size());
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  if (!take_offset(line, first) || !line.starts_with('-')) return false;
  line.remove_prefix(1);
  if (!take_offset(line, last) || !line.starts_with("  ")) return false;
  line.remove_prefix(2);
  return first <= last && first < page_count && line.find(": ") != std::string_view::npos &&
         line.front() != ' ';
}

bool has_text_after(std::string_view line, std::string_view mark) {
  return line.size() > mark.size() && line.starts_with(mark) && line[mark.size()] != ' ';
}

/// One more line of the page's blocks; false (with the fault set) past what a page holds.
bool count_field_line(listing_parser& parser) {
  if (++parser.field_lines <= MAX_FIELD_LINES) return true;
  fail_listing(parser, listing_fault::bad_field_line);
  return false;
}

}  // namespace

void take_line_before_block(listing_parser& parser, std::string_view line) {
  if (!line.empty()) return fail_listing(parser, listing_fault::form_feed_expected);
  parser.expected = listing_part::field_title;
}

bool take_field_title(listing_parser& parser, std::string_view line) {
  if (!has_text_after(line, FIELDS_TITLE)) return false;
  if (count_field_line(parser)) parser.expected = listing_part::field_lines;
  return true;
}

void take_expected_title(listing_parser& parser, std::string_view line) {
  if (take_field_title(parser, line)) return;
  // No block follows: the empty line above stood where the form feed goes.
  fail_listing(parser, listing_fault::form_feed_expected);
  --parser.error.line;
}

void take_field_line(listing_parser& parser, std::string_view line) {
  if (line.empty()) {
    parser.expected = listing_part::field_title;
    return;
  }
  if (!is_field_line(line, parser.page.count) && !has_text_after(line, CHECK_MARK)) {
    return fail_listing(parser, listing_fault::bad_field_line);
  }
  count_field_line(parser);
}
