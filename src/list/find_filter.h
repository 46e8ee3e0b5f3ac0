// --find: only the sectors in which a match starts are listed. A match may run on into the next
// sectors (and reads), so a sector's page waits until the bytes after it show whether a match
// starting in it goes on; the sectors still waiting are copied, never more than the pattern's
// length and one sector.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "list/passed_sector.h"
#include "list/search.h"

/// A sector whose matches are not all known yet.
struct waiting_sector {
  std::uint64_t sector;
  std::uint64_t start;  ///< offset of its first byte in the input
  std::vector<unsigned char> bytes;
  std::uint64_t matches;
  std::uint64_t first_match;  ///< offset in the input of the first, where matches > 0
};

struct find_filter {
  searcher search;
  std::size_t sector_size;           ///< the size in force, 1 to MAX_SECTOR_SIZE
  std::vector<std::uint64_t> found;  ///< the offsets the last piece completed
  std::deque<waiting_sector> waiting;
  std::size_t settled_waiting;       ///< waiting sectors passed on, dropped at the next step
  std::deque<std::uint64_t> recent;  ///< offsets of matches that may cover a sector still to pass
  std::uint64_t matches;             ///< in all, overlapping ones included
  std::uint64_t sectors;             ///< sectors with a match
};

/// A filter for `pattern` over sectors of `sector_size` bytes whose first starts at offset
/// `start` of the input.
find_filter make_find_filter(const byte_pattern& pattern, std::size_t sector_size,
                             std::uint64_t start);

/// Takes `count` bytes (sectors numbered from `first_sector`; all but the last full) whose
/// first byte is the search's next; appends the sectors now known to hold a match to `passed`.
/// `bytes` null: that many zeros, not read.
void find_in_piece(find_filter& filter, std::uint64_t first_sector, const unsigned char* bytes,
                   std::uint64_t count, std::vector<passed_sector>& passed);

/// No match runs across `count` bytes that could not be read: the sectors waiting are settled.
void find_across_gap(find_filter& filter, std::uint64_t count, std::vector<passed_sector>& passed);

/// The input ends; `after` holds up to the pattern's length − 1 bytes that follow the last
/// sector (a range's end in a file), in which a match that starts before them may end.
void find_at_end(find_filter& filter, const unsigned char* after, std::size_t size,
                 std::vector<passed_sector>& passed);
