// Which structures a disk holds, each with its fields: the partition table's own (the MBR and
// every EBR, the GPT headers, primary and backup, and the sectors of their entry arrays that
// hold an entry in use), then every format's on the whole disk and on each partition. Pure:
// the bytes come through read_bytes, a bounded number of reads inside the disk.
#pragma once

#include <cstdint>
#include <vector>

#include "disk/disk_bytes.h"
#include "disk/formats/structure_fields.h"

/// The structures of a disk of `disk_bytes` bytes, listed in sectors of `sector_size` bytes,
/// in the order of their first byte.
std::vector<structure_fields> find_structures(const read_bytes& read, std::uint64_t disk_bytes,
                                              std::uint32_t sector_size);
