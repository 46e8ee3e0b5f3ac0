// The lines of the blocks of fields at a page's end (list/field_blocks.h): a title, then its
// fields and failed checks, each block after an empty line, the last before the form feed.
// Checked for their form only: they hold no bytes, so a listing with them restores byte-exact.
#pragma once

#include <string_view>

#include "restore/parser.h"

/// The empty line after a page line or a block: a block's title follows it.
void take_line_before_block(listing_parser& parser, std::string_view line);

/// True where `line`, standing where a page line may, is a block's title: it is taken.
bool take_field_title(listing_parser& parser, std::string_view line);

/// The title where only one may stand (after the empty line above a block).
void take_expected_title(listing_parser& parser, std::string_view line);

/// A line of a block: a field, a failed check, or the empty line above the next block.
void take_field_line(listing_parser& parser, std::string_view line);
