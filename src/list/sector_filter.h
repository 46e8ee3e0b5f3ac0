// Which sectors a listing shows: all of them, those in which a pattern is found (--find), or
// those that differ from another file's (--compare). The listing loop hands every piece it
// reads to the filter, one step, and lists what the step lets through, each with its line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "list/compare_filter.h"
#include "list/find_filter.h"
#include "list/passed_sector.h"
#include "list/pattern.h"
#include "system/console.h"
#include "system/sector_reader.h"

enum class filter_kind { all, found, differing };

struct sector_filter {
  filter_kind kind;
  std::optional<find_filter> find;
  std::optional<compare_filter> compare;
  std::vector<passed_sector> passed;  ///< what the last step let through, in order
};

/// Every sector is listed; the loop lists them itself.
sector_filter all_sectors();

/// Only the sectors (of `sector_size` bytes) in which `pattern` starts; the first sector
/// begins at offset `start`.
sector_filter finding(const byte_pattern& pattern, std::size_t sector_size, std::uint64_t start);

/// Only the sectors (of `sector_size` bytes) that differ from `other`'s, named `shown_name` in
/// the lines.
sector_filter comparing(input_file& other, std::string shown_name, bool keep_going,
                        std::size_t sector_size, std::uint64_t start);

/// True where the holes of a sparse input are better passed to the filter unread.
bool filter_skips_holes(const sector_filter& filter);

/// How much one read of a file or block device takes: the search looks at every byte and
/// lists few, so it reads twice the blocks (the listing and the compare read READ_BLOCK).
std::size_t filter_read_block(const sector_filter& filter);

/// One step: `count` bytes read (null: that many zeros of a hole, whole sectors), the first in
/// sector `first_sector`. Returns the bytes taken; the loop steps again with the rest.
std::uint64_t filter_piece(sector_filter& filter, std::uint64_t first_sector,
                           const unsigned char* bytes, std::uint64_t count);

/// Sector `sector`, `count` bytes, could not be read.
void filter_gap(sector_filter& filter, std::uint64_t sector, std::size_t count);

/// The listing ends: `complete` where the reader reached the input's end or the range's.
void filter_end(sector_filter& filter, const sector_reader& reader, bool complete);

/// True where reading OTHER failed and ends the listing.
bool filter_failed(const sector_filter& filter);

/// Closes what the filter opened.
void end_filter(sector_filter& filter);

/// Says after the listing what the filter found ("Found 3 times in 2 sectors", "Not found in
/// NAME", "1 sector differs", "OTHER goes on past the end of FILE"), then how reading OTHER
/// failed; returns the status that gives (0: found, or nothing differs).
int report_filter(const console& to, const sector_filter& filter, std::string_view input_name,
                  std::string_view other_name);
