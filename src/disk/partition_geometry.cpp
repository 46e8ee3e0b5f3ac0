#include "disk/partition_geometry.h"

#include <algorithm>
#include <limits>

namespace {

constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();

/// (lba * table_size) mod sector_size, exact however large lba is. Both sizes are at most
/// 64 KiB, so the product of their remainders fits.
std::uint64_t offset_in_sector(std::uint64_t lba, std::uint32_t table_size,
                               std::uint32_t sector_size) {
  return lba % sector_size * (table_size % sector_size) % sector_size;
}

}  // namespace

std::uint64_t saturating_multiply(std::uint64_t a, std::uint64_t b) {
  return b != 0 && a > MAX / b ? MAX : a * b;
}

std::uint64_t sector_in_force(std::uint64_t lba, std::uint32_t table_size,
                              std::uint32_t sector_size, bool round_up) {
  std::uint64_t sectors = 0;
  if (table_size % sector_size == 0) {
    sectors = saturating_multiply(lba, table_size / sector_size);
  } else {
    const std::uint64_t bytes = saturating_multiply(lba, table_size);
    sectors = bytes / sector_size + (round_up && bytes % sector_size != 0 ? 1 : 0);
  }
  return sectors < MAX ? sectors : MAX - 1;
}

sector_range partition_sectors_in_force(const partition& p, std::uint32_t table_size,
                                        std::uint32_t sector_size) {
  const std::uint64_t end = p.last_lba == MAX ? MAX : p.last_lba + 1;
  const std::uint64_t first = sector_in_force(p.first_lba, table_size, sector_size, false) + 1;
  // Numbers that saturate at the top of the range still make a partition of one sector.
  return {first, std::max(first, sector_in_force(end, table_size, sector_size, true))};
}

bool fits_sectors(const partition& p, std::uint32_t table_size, std::uint32_t sector_size) {
  // The end is last_lba + 1, which may be 2^64: its remainder is taken without forming it.
  const std::uint64_t end = (p.last_lba % sector_size + 1) % sector_size;
  return offset_in_sector(p.first_lba, table_size, sector_size) == 0 &&
         offset_in_sector(end, table_size, sector_size) == 0;
}

partition_extent bytes_of(const partition& p, std::uint32_t table_size) {
  const std::uint64_t first = saturating_multiply(p.first_lba, table_size);
  const std::uint64_t start_of_last = saturating_multiply(p.last_lba, table_size);
  const std::uint64_t last =
      start_of_last > MAX - (table_size - 1) ? MAX : start_of_last + (table_size - 1);
  return {first, last};
}

std::uint64_t byte_count(const partition& p, std::uint32_t table_size) {
  const std::uint64_t count = p.last_lba - p.first_lba == MAX ? MAX : p.last_lba - p.first_lba + 1;
  return saturating_multiply(count, table_size);
}
