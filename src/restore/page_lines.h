// How each line of a page moves a listing's parser on: the header (its sector's place in
// OUTPUT, checked against the page before and the bounds), the dump lines (the full ones in
// runs), the line after the bytes, and the repeat or unreadable sectors line. The line readers
// of line_readers.h check each line's form; these check it against the page so far. The
// listing's margins, its form feeds and its end are parser.cpp's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "restore/parser.h"

/// Sets the listing's fault at the line being read ("not a listing" before any header).
void fail_listing(listing_parser& parser, listing_fault fault);

/// The sectors of the page so far, first..last.
std::uint64_t page_sectors(const restored_page& page);

/// An empty line where one belongs: `next` is expected after it.
void expect_empty_line(listing_parser& parser, std::string_view line, listing_part next);

/// A page's header: the page's sectors, length and place in OUTPUT.
void take_header(listing_parser& parser, std::string_view line);

/// A dump line, or the line saying the page's sectors could not be read.
void take_dump_line(listing_parser& parser, std::string_view line);

/// Full dump lines and the LFs above their pairs, from `at` at a line's start in `chunk`; where
/// it stopped, which the line-by-line readers then take on from.
std::size_t take_full_lines(listing_parser& parser, std::string_view chunk, std::size_t at);

/// True where `line` is a line of OTHER's bytes (under a dump line, where one may stand): it is
/// read, and under --undo its bytes replace FILE's. A line that is none is left to the caller.
bool take_other_line(listing_parser& parser, std::string_view line);

/// The line after a page's bytes: empty, above a repeat line or a form feed.
void take_line_after_bytes(listing_parser& parser, std::string_view line);

/// A repeat line, or the line saying why --find or --compare listed the page.
void take_repeat_line(listing_parser& parser, std::string_view line);
