// --keep-going: consecutive sectors that could not be read for the same cause share one page,
// written when the run ends. The input's short last sector is never part of a run, so that its
// page's Length keeps the input's size.
#pragma once

#include <cstddef>
#include <cstdint>

struct unreadable_run {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::size_t count = 0;  ///< the first sector's length, as its page's header shows; 0: no run
  int error = 0;          ///< errno of the reads that failed
};

/// True when the sector numbered `sector`, of `count` bytes (`sector_size` for a whole one), that
/// could not be read for `error` lengthens the run; the run then takes it in.
bool extends_unreadable_run(unreadable_run& run, std::uint64_t sector, std::size_t count,
                            std::size_t sector_size, int error);

/// Starts a run at the sector numbered `sector`.
void start_unreadable_run(unreadable_run& run, std::uint64_t sector, std::size_t count, int error);
