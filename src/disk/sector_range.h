// Sectors of a disk or file as the command line names them and the disk readers take them:
// plain numbers, counted from 1 as the pages are.
#pragma once

#include <cstdint>

/// Sectors `first` to `last` (numbered from 1, as the pages are), both included.
struct sector_range {
  std::uint64_t first;
  std::uint64_t last;  ///< UINT64_MAX: to the end of the input
};

/// `--sectors=pN` or `pN:RANGE`: sectors counted within partition N (1 is its first).
struct partition_selection {
  std::uint64_t number;
  sector_range within;  ///< the whole partition: 1 to UINT64_MAX
};
