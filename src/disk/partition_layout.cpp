#include "disk/partition_layout.h"

#include <algorithm>

#include "disk/partition_geometry.h"

disk_layout read_disk_layout(const read_bytes& read, std::uint64_t disk_bytes,
                             std::uint32_t sector_size) {
  disk_layout layout;
  layout.disk_bytes = disk_bytes;
  layout.table = read_partition_table(read, disk_bytes, sector_size);
  if (layout.table.read_failed) {
    layout.read_failed = true;
    return layout;
  }
  const table_scheme scheme = layout.table.scheme;
  if (scheme == table_scheme::gpt) {
    layout.kind = layout_kind::table;
    return layout;
  }
  // An MBR with partitions (sound boot flags, an entry in use) stands, as the kernel and fdisk
  // take it, even where sector 0 is also a FAT, exFAT or NTFS boot sector: that is said.
  if (scheme == table_scheme::mbr && !layout.table.partitions.empty()) {
    unsigned char sector[512];
    if (!read(0, sector, sizeof sector)) {
      layout.read_failed = true;
      return layout;
    }
    const filesystem kind = boot_sector_kind(sector);
    if (holds_boot_sector(kind)) layout.boot_sector_also = kind;
    layout.kind = layout_kind::table;
    return layout;
  }
  // Otherwise a filesystem at the start wins over an MBR without partitions.
  const filesystem_found at_start = identify_filesystem(read, disk_bytes);
  if (at_start.read_failed) {
    layout.read_failed = true;
    return layout;
  }
  if (at_start.kind != filesystem::none) {
    layout.table = {};
    layout.kind = layout_kind::whole;
    layout.whole = at_start;
  } else if (scheme == table_scheme::mbr) {
    layout.kind = layout_kind::table;
  } else {
    layout.table = {};
  }
  return layout;
}

bool identify_partitions(const read_bytes& read, disk_layout& layout) {
  layout.filesystems.clear();
  const table_scheme scheme = layout.table.scheme;
  const std::uint64_t disk_bytes = layout.disk_bytes;
  const std::uint32_t table_size = layout.table.sector_bytes;
  for (const partition& p : layout.table.partitions) {
    filesystem_found found;
    const std::uint64_t start = saturating_multiply(p.first_lba, table_size);
    if (!(scheme == table_scheme::mbr && is_extended_type(p.mbr_type)) && start < disk_bytes) {
      const std::uint64_t length = byte_count(p, table_size);
      found = identify_filesystem(
          [&read, start](std::uint64_t offset, unsigned char* out, std::size_t size) {
            return read(start + offset, out, size);
          },
          std::min(length, disk_bytes - start));
    }
    layout.filesystems.push_back(found);
  }
  return !layout_incomplete(layout);
}

bool layout_incomplete(const disk_layout& layout) {
  return layout.table.chain.why == chain_stop::unreadable ||
         std::any_of(layout.filesystems.begin(), layout.filesystems.end(),
                     [](const filesystem_found& found) { return found.read_failed; });
}

bool stands_for_damaged_gpt(const partition_table& table, const partition& p) {
  // A sound GPT is read before the MBR: an MBR table means that none was found.
  return table.scheme == table_scheme::mbr && p.mbr_type == GPT_PROTECTIVE_TYPE;
}

partition_sectors find_partition_sectors(const disk_layout& layout, std::uint64_t number,
                                         const sector_range& within, std::uint32_t sector_size) {
  if (layout.kind != layout_kind::table) return {partition_lookup::no_table, {}};
  const partition_table& table = layout.table;
  for (const partition& p : table.partitions) {
    if (p.number != number) continue;
    if (stands_for_damaged_gpt(table, p)) return {partition_lookup::gpt_damaged, {}};
    // A sector of the size in force that the partition only partly fills would put bytes of
    // its neighbours on the pages.
    if (!fits_sectors(p, table.sector_bytes, sector_size)) {
      return {partition_lookup::off_sector_boundaries, {}};
    }
    const sector_range whole = partition_sectors_in_force(p, table.sector_bytes, sector_size);
    const std::uint64_t count = whole.last - whole.first + 1;
    if (within.first > count) return {partition_lookup::past_partition_end, {}};
    const std::uint64_t first = whole.first + within.first - 1;
    const std::uint64_t last = within.last - within.first >= whole.last - first
                                   ? whole.last
                                   : first + (within.last - within.first);
    return {partition_lookup::found, {first, last}};
  }
  const bool invalid = std::any_of(table.invalid_entries.begin(), table.invalid_entries.end(),
                                   [number](const partition& p) { return p.number == number; });
  return {invalid ? partition_lookup::invalid_entry : partition_lookup::no_partition, {}};
}
