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
