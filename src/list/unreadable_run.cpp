/*
 * Grows a run of failed sectors in place or overwrites it, losing the old one.
 */
#include "list/unreadable_run.h"

bool extends_unreadable_run(unreadable_run& run, std::uint64_t sector, std::size_t count,
                            std::size_t sector_size, int error) {
  // An empty run's count of 0 fails here; after last 7, only sector 8 fits.
  if (run.count != sector_size || count != sector_size || error != run.error ||
      sector != run.last + 1) {
    return false;
  }
  run.last = sector;
  return true;
}

void start_unreadable_run(unreadable_run& run, std::uint64_t sector, std::size_t count, int error) {
  run = {sector, sector, count, error};
}
