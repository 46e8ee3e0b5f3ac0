// The sectors of a table that no partition holds, and the order the table's lines come in:
// partitions as the table numbers them, the extended chain (each EBR, then its logical
// partition) right after its extended partition, each free run before the line that starts
// nearest after it. Pure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "disk/partition_table.h"
#include "disk/sector_range.h"

/// The runs of the whole sectors (of the table's size) of a disk of `disk_bytes` that no
/// partition, table sector or EBR holds: for an MBR, from sector 1 to the disk's end, an extended
/// partition's own unused sectors included (unless its chain ended early); for a GPT, between its
/// first and last usable LBA.
std::vector<lba_run> free_runs(const partition_table& table, std::uint64_t disk_bytes);

/// The sectors of the size in force, in the program's numbering, that lie wholly inside `run`;
/// first > last where there are none.
sector_range free_sectors_in_force(const lba_run& run, std::uint32_t table_size,
                                   std::uint32_t sector_size);

enum class row_kind { partition, ebr, free, invalid };

struct table_row {
  row_kind kind;
  std::size_t index;  ///< into the partitions, the EBRs, the free runs or the invalid entries
};

/// The lines of the table, in the order they are shown.
std::vector<table_row> table_rows(const partition_table& table, const std::vector<lba_run>& free);
