// The partitions of an input: its layout read from the file or disk (the failures reported
// here), the table written to the output device, and --sectors=pN resolved to the disk's own
// sectors before the listing starts, so that everything that takes a range takes it too.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "disk/formats/structure_fields.h"
#include "disk/mapfile.h"
#include "disk/partition_layout.h"
#include "disk/sector_range.h"
#include "system/console.h"
#include "system/input.h"

/// A layout as read from the input, with what starts each partition.
struct input_partitions {
  disk_layout layout;
  int error;  ///< errno of the first read that failed, where the layout is incomplete
};

/// The input's layout; none after reporting why (status 1): not a file or a disk, a table that
/// cannot be read, or no table and no filesystem ("No partition table on NAME"). With
/// `rescued`, the map of a rescued image, its sectors that were not rescued cannot be read.
std::optional<input_partitions> input_layout(const console& to, const input_file& input,
                                             std::string_view name, std::uint32_t sector_size,
                                             const rescue_map* rescued = nullptr);

/// Once the table is written: "Read error on NAME" where parts of it could not be read (the
/// table says which); the status either way.
int table_status(const console& to, const input_partitions& partitions, std::string_view name);

/// The disk's sectors that `wanted` names on the input; none after reporting why (status 1).
std::optional<sector_range> partition_range(const console& to, const input_file& input,
                                            std::string_view name,
                                            const partition_selection& wanted,
                                            std::uint32_t sector_size,
                                            const rescue_map* rescued = nullptr);

/// The structures of a file or disk (none for anything else) with their fields, as listed in
/// sectors of `sector_size` bytes; those that cannot be read (or that `rescued` did not rescue)
/// are left out.
std::vector<structure_fields> input_structures(const input_file& input, std::uint32_t sector_size,
                                               const rescue_map* rescued = nullptr);

/// Writes `text` to `fd` whole; 0, or the errno of the write that failed.
int write_table(int fd, std::string_view text);
