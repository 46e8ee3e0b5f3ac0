// The lines of the table --partitions writes, each ending in LF: the program's sector numbers
// in the size in force, beside the disk tools' (from 0).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "disk/partition_layout.h"
#include "disk/partition_space.h"

/// "   pN  sectors F-L (Fh-Lh)  N sectors  LBA F-L  SIZE  TYPE  FLAGS  FILESYSTEM  PARTUUID=".
std::string partition_line(const disk_layout& layout, std::size_t i, std::uint32_t sector_size);

/// "   mbrN  ...": a hybrid MBR's own entry, N its slot.
std::string hybrid_line(const disk_layout& layout, const partition& p, std::uint32_t sector_size);

/// "   ebr   sector N (Nh)  LBA N-1  table of pM".
std::string ebr_line(const partition_table& table, const ebr_sector& ebr,
                     std::uint32_t sector_size);

/// "   free  sectors ...  SIZE" for the sectors of the size in force that the run wholly holds;
/// empty where it holds none.
std::string free_line(const partition_table& table, const lba_run& run, std::uint32_t sector_size);

/// "   pN  (not a valid entry: first LBA F after last LBA L)".
std::string invalid_line(const partition& p);

/// The disk's sectors of the size in force, a last partial one counted.
std::uint64_t disk_sectors(std::uint64_t bytes, std::uint32_t sector_size);

/// "sectors F-L (Fh-Lh)  N sectors  LBA F-L".
std::string sectors_text(const sector_range& range);

/// The filesystem with its label and UUID=, or why it is not known; empty for none.
std::string filesystem_text(const filesystem_found& found);

/// What the partition's line says in parentheses, in its order: past the disk's end, past its
/// extended partition's, an extended partition whose chain is not followed, a start that could
/// not be read.
std::vector<std::string> partition_notes(const disk_layout& layout, std::size_t i,
                                         std::uint32_t sector_size);
