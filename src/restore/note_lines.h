// The line that says why --find or --compare listed a page: where a match starts, how the
// sector differs from OTHER's, or that OTHER's sector could not be read. It carries no bytes;
// it is checked against its page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "restore/parser.h"

/// True where `line` opens as the line of a page listed by --find or --compare does:
/// " Found at offset ", " Differs from ", or " Sector S (Sh) of ".
bool is_note_line(std::string_view line);

/// Checks such a line against a page of `count` bytes of sector `sector`: the offsets it names
/// lie in the page, the numbers are the renderer's. none, bad_found_line or bad_differs_line.
/// The line carries no bytes.
listing_fault check_note_line(std::string_view line, std::uint64_t sector, std::size_t count);

/// True where such a line says OTHER's sector could not be read: its bytes were never known.
bool says_other_unreadable(std::string_view line);
