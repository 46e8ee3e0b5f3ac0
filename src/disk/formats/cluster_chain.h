// A directory of FAT32 or exFAT read through its cluster chain: both keep a table of 32-bit
// links, one per cluster. Bounded: at most DIRECTORY_LIMIT bytes are read, and a chain that
// loops ends there too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "disk/formats/format_probe.h"

/// Bytes of a root directory read, at most.
inline constexpr std::size_t DIRECTORY_LIMIT = 65536;

struct cluster_layout {
  std::uint64_t table_at;       ///< byte offset of the table of links
  std::uint64_t heap_at;        ///< byte offset of cluster 2
  std::uint64_t cluster_bytes;  ///< a power of two
  std::uint32_t link_mask;      ///< FAT32 keeps 28 bits of each link
  std::uint32_t last_cluster;   ///< links above this end the chain
};

/// The clusters of the chain that starts at `first`, in order, up to DIRECTORY_LIMIT bytes
/// (the last cluster cut there); empty where its first cluster cannot be read.
std::vector<unsigned char> read_chain(partition_bytes& disk, const cluster_layout& layout,
                                      std::uint32_t first);
