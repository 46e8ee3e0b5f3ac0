// Squeezing: a sector with the same length and bytes as the one just before it gets no page;
// a run of them becomes one line on the page of the sector they repeat.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "list/listing_limits.h"

struct repeat_run {
  std::array<unsigned char, MAX_SECTOR_SIZE> previous{};
  std::size_t previous_count = 0;  ///< 0 until a sector has been listed
  std::uint64_t previous_sector = 0;
  std::uint64_t repeats = 0;  ///< sectors after previous_sector that repeat it
};

/// True when the sector repeats the last one listed; the run then takes it in.
bool extends_run(repeat_run& run, const unsigned char* bytes, std::size_t count);

/// Takes into the run the sectors at the start of `count` bytes (sectors of `sector_size`, the
/// last perhaps short) that repeat the last one listed; returns how many. A block of repeats
/// is compared with itself one sector on, in one go.
std::size_t extend_run_over(repeat_run& run, const unsigned char* bytes, std::size_t count,
                            std::size_t sector_size);

/// Remembers a listed sector as the one that later sectors may repeat.
void start_run(repeat_run& run, std::uint64_t sector, const unsigned char* bytes,
               std::size_t count);

/// True when the last sector listed is a full sector of `sector_size` zeros.
bool run_is_of_zeros(const repeat_run& run, std::size_t sector_size);
