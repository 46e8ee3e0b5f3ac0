// How the listing loop takes its sectors one by one: each gets its page, or, with --squeeze,
// lengthens the run of the sector it repeats; a sector that holds a field block always gets its
// page. The loop (lister.cpp) reads, filters and rescues; this is where its pages come from.
#pragma once

#include <cstddef>
#include <cstdint>

#include "list/lister.h"
#include "list/squeeze.h"
#include "list/unreadable_run.h"

/// What the loop carries from one piece to the next.
struct loop_state {
  const listing_run& run;
  std::size_t sector_size;
  sector_filter& filter;
  listing_stream& listing;
  repeat_run repeats;
  unreadable_run unreadable;  ///< the run whose page is still to be written
  std::uint64_t& sector;
  std::uint64_t listed_bytes;
  listing_outcome outcome;
};

/// The bytes taken since there were `before` were taken as `status`, where the run keeps a map.
void note(const loop_state& state, std::uint64_t before, map_status status);

/// One sector: its page, or one more in the run of the sector it repeats.
void take_sector(loop_state& state, const unsigned char* bytes, std::size_t count);

/// Squeezing a block: the sectors that repeat the last one listed are taken in together; false
/// where an interrupt came.
bool squeeze_block(loop_state& state, const unsigned char* block, std::size_t count);

/// Sectors of zeros that were not read: with a listed zero sector before them, they only
/// lengthen its run.
void take_zero_sectors(loop_state& state, std::uint64_t sectors);

/// The page held back for its repeat line ends; the next sector starts afresh.
void end_repeats(loop_state& state);
