// The listing loop: reads the input's sectors, squeezes repeats where asked, hands each page to
// the listing stream, streams it out before a read that would wait, shows progress, and stops
// at a page boundary when an interrupt comes.
#pragma once

#include <cstdint>
#include <string_view>

#include "input.h"
#include "listing_stream.h"
#include "progress.h"

enum class listed { complete, past_end, read_error, write_error, interrupted };

struct listing_run {
  std::string_view input_name;
  std::uint64_t first;  ///< the first sector asked for
  bool squeeze;
};

/// Lists what `reader` reads; `sector` ends as the last sector read.
listed list_input(const listing_run& run, sector_reader& reader, listing_stream& listing,
                  progress_meter& progress, std::uint64_t& sector);
