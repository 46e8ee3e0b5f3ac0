// A GPT's entry array read for its fields, with the sectors of it that could not be read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "disk/formats/table_fields.h"

/// Where a header says its entry array is.
struct entry_array_place {
  std::uint64_t lba = 0;  ///< in the header's own sectors
  std::uint32_t count = 0;
  std::uint32_t entry_size = 0;
};

/// The entry array: the bytes inside the disk (`held`, the rest zero), which pieces of the
/// table's sector size failed, and why it cannot be checked (empty where it was read whole).
struct entry_array_read {
  std::vector<unsigned char> bytes;
  std::size_t held = 0;
  std::vector<bool> unread;
  std::string problem;
};

/// The entry array at `place`, in sectors of `table` bytes: read whole, and where that fails,
/// one sector at a time.
entry_array_read entry_array(table_reader& disk, const entry_array_place& place,
                             std::uint32_t table);

/// Whether bytes `from` to `to` (excluded) of the array were read.
bool all_read(const entry_array_read& array, std::size_t from, std::size_t to, std::uint32_t table);
