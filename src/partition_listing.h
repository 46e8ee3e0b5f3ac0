// The partitions of an input: its layout read from the file or disk (the failures reported
// here), the table written to the output device, and --sectors=pN resolved to the disk's own
// sectors before the listing starts, so that everything that takes a range takes it too.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "command_line.h"
#include "input.h"
#include "partition_layout.h"

/// The input's layout; none after reporting why (status 1): not a file or a disk, a read
/// error, or no table and no filesystem ("No partition table on NAME").
std::optional<disk_layout> input_layout(const input_file& input, std::string_view name,
                                        std::uint32_t sector_size);

/// The disk's sectors that `wanted` names on the input; none after reporting why (status 1).
std::optional<sector_range> partition_range(const input_file& input, std::string_view name,
                                            const partition_selection& wanted,
                                            std::uint32_t sector_size);

/// Writes `text` to `fd` whole; 0, or the errno of the write that failed.
int write_table(int fd, std::string_view text);
