/*
 * Follows a chain by alternating two reads, a cluster's data from the heap and then its link from
 * the table, and stops at a link outside the valid clusters, an empty read or the byte limit.
 */
#include "disk/formats/cluster_chain.h"

#include <algorithm>

std::vector<unsigned char> read_chain(partition_bytes& disk, const cluster_layout& layout,
                                      std::uint32_t first) {
  std::vector<unsigned char> bytes;
  // A cluster larger than the limit is not read whole.
  const std::uint64_t piece = std::min<std::uint64_t>(layout.cluster_bytes, DIRECTORY_LIMIT);
  std::uint32_t cluster = first;
  while (cluster >= 2 && cluster <= layout.last_cluster && bytes.size() < DIRECTORY_LIMIT) {
    // Numbering starts at 2: with 4096-byte clusters, cluster 5 lies 12288 bytes into the heap.
    const std::uint64_t at = layout.heap_at + (cluster - 2ULL) * layout.cluster_bytes;
    const std::size_t size =
        static_cast<std::size_t>(std::min<std::uint64_t>(piece, DIRECTORY_LIMIT - bytes.size()));
    const std::vector<unsigned char> got = disk.get(at, size);
    // What was gathered before a failed read is kept.
    if (got.empty()) break;
    bytes.insert(bytes.end(), got.begin(), got.end());
    const std::vector<unsigned char> link = disk.get(layout.table_at + cluster * 4ULL, 4);
    if (link.empty()) break;
    cluster = le32(link.data()) & layout.link_mask;
  }
  return bytes;
}
