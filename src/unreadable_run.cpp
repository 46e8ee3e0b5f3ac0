/*
 * Merges neighbouring sectors that failed with the same error into one run.
 */
#include "unreadable_run.h"

#include "listing_limits.h"

bool extends_unreadable_run(unreadable_run& run, std::uint64_t sector, std::size_t count,
                            int error) {
  // A short sector neither joins a run nor lets one grow.
  if (run.count != SECTOR_SIZE || count != SECTOR_SIZE || error != run.error ||
      sector != run.last + 1) {
    return false;
  }
  run.last = sector;
  return true;
}

void start_unreadable_run(unreadable_run& run, std::uint64_t sector, std::size_t count, int error) {
  run = {sector, sector, count, error};
}
