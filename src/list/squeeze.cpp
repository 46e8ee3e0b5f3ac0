#include "list/squeeze.h"

#include <algorithm>
#include <cstring>

bool extends_run(repeat_run& run, const unsigned char* bytes, std::size_t count) {
  if (run.previous_count != count || std::memcmp(run.previous.data(), bytes, count) != 0) {
    return false;
  }
  ++run.repeats;
  return true;
}

std::size_t extend_run_over(repeat_run& run, const unsigned char* bytes, std::size_t count,
                            std::size_t sector_size) {
  const std::size_t first = std::min(count, sector_size);
  if (!extends_run(run, bytes, first)) return 0;
  const std::size_t whole = first == sector_size ? count / sector_size : 1;
  // Each whole sector after the first repeats it where it equals the one before it.
  std::size_t repeated = 1;
  if (whole > 1 && std::memcmp(bytes, bytes + sector_size, (whole - 1) * sector_size) == 0) {
    repeated = whole;
  }
  for (; repeated < whole; ++repeated) {
    const unsigned char* sector = bytes + repeated * sector_size;
    if (std::memcmp(sector - sector_size, sector, sector_size) != 0) break;
  }
  run.repeats += repeated - 1;
  return repeated;
}

void start_run(repeat_run& run, std::uint64_t sector, const unsigned char* bytes,
               std::size_t count) {
  std::memcpy(run.previous.data(), bytes, count);
  run.previous_count = count;
  run.previous_sector = sector;
  run.repeats = 0;
}

bool run_is_of_zeros(const repeat_run& run, std::size_t sector_size) {
  return run.previous_count == sector_size &&
         std::all_of(run.previous.begin(),
                     run.previous.begin() + static_cast<std::ptrdiff_t>(sector_size),
                     [](unsigned char byte) { return byte == 0; });
}
