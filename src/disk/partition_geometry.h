// Where a partition lies in the sectors of the size in force: the table counts in its own
// sectors, the listing in the size in force, and the two need not divide each other. Pure.
#pragma once

#include <cstdint>

#include "disk/partition_table.h"
#include "disk/sector_range.h"

/// The sector of the size in force (from 0) where sector `lba` of the table's size starts; with
/// `round_up`, the one where it ends (exclusive). Kept below UINT64_MAX, so that +1 still fits.
std::uint64_t sector_in_force(std::uint64_t lba, std::uint32_t table_size,
                              std::uint32_t sector_size, bool round_up);

/// The sectors of the size in force that hold any byte of `p`, in the program's numbering (the
/// first sector of the disk is 1).
sector_range partition_sectors_in_force(const partition& p, std::uint32_t table_size,
                                        std::uint32_t sector_size);

/// True when `p`'s first byte starts a sector of the size in force and its last byte ends one.
bool fits_sectors(const partition& p, std::uint32_t table_size, std::uint32_t sector_size);

/// The partition's first and last byte, counted from 0; saturated at UINT64_MAX.
struct partition_extent {
  std::uint64_t first;
  std::uint64_t last;
};
partition_extent bytes_of(const partition& p, std::uint32_t table_size);

/// The partition's size in bytes; saturated at UINT64_MAX.
std::uint64_t byte_count(const partition& p, std::uint32_t table_size);

/// a * b, or UINT64_MAX where that does not fit.
std::uint64_t saturating_multiply(std::uint64_t a, std::uint64_t b);
