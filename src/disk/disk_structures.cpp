#include "disk/disk_structures.h"

#include <algorithm>
#include <string>

#include "disk/filesystem_signature.h"
#include "disk/formats/table_fields.h"
#include "disk/partition_geometry.h"
#include "disk/partition_layout.h"

namespace {

/// Adds `check` to the structure at byte `at` titled `title`, where there is one.
void add_check(std::vector<structure_fields>& out, std::uint64_t at, const std::string& title,
               std::string check) {
  for (structure_fields& s : out) {
    if (s.at == at && s.title == title && !s.fields.empty()) {
      s.failed_checks.push_back(std::move(check));
      return;
    }
  }
}

/// What the MBR's table breaks beside its own sector's checks, named on the MBR or EBR that
/// holds it: a partition past the disk's end, the link that ended the chain of EBRs.
void mbr_table_checks(const partition_table& table, std::uint64_t disk_bytes, std::uint32_t listing,
                      std::vector<structure_fields>& out) {
  const std::uint32_t size = table.sector_bytes;
  const std::uint64_t sectors = (disk_bytes + listing - 1) / listing;
  // The extended partition whose chain was followed: the one its first EBR starts.
  const auto extended =
      std::find_if(table.partitions.begin(), table.partitions.end(), [&table](const partition& p) {
        return p.number <= 4 && is_extended_type(p.mbr_type) && !table.ebrs.empty() &&
               p.first_lba == table.ebrs.front().lba;
      });
  for (const partition& p : table.partitions) {
    const std::uint64_t last = partition_sectors_in_force(p, size, listing).last;
    const std::string name = "partition " + std::to_string(p.number);
    if (p.number <= 4) {
      if (last > sectors) {
        add_check(out, 0, "MBR",
                  name + " ends past the end of the disk, which ends at sector " +
                      std::to_string(sectors));
      }
      continue;
    }
    const auto ebr = std::find_if(table.ebrs.begin(), table.ebrs.end(),
                                  [&p](const ebr_sector& e) { return e.table_of == p.number; });
    if (ebr == table.ebrs.end()) continue;
    const std::string title = "EBR of " + name;
    if (last > sectors) {
      add_check(
          out, ebr->lba * size, title,
          name + " ends past the end of the disk, which ends at sector " + std::to_string(sectors));
    }
    if (extended == table.partitions.end()) continue;
    const std::uint64_t extended_last = partition_sectors_in_force(*extended, size, listing).last;
    if (last > extended_last) {
      add_check(out, ebr->lba * size, title,
                name + " ends past the end of its extended partition, which ends at sector " +
                    std::to_string(extended_last));
    }
  }
  const chain_end& chain = table.chain;
  const std::string link =
      "the link to the next EBR points to sector " +
      std::to_string(sector_in_force(chain.target_lba, size, listing, false) + 1);
  std::string check;
  if (chain.why == chain_stop::looped) check = link + ", which was already read";
  if (chain.why == chain_stop::past_disk_end) check = link + ", which is past the end of the disk";
  if (chain.why == chain_stop::too_many) {
    check = link + ", past the " + std::to_string(EBR_LIMIT) + " EBRs that are followed";
  }
  if (check.empty()) return;
  for (structure_fields& s : out) {
    if (s.at == chain.ebr_lba * size && s.title.starts_with("EBR") && !s.fields.empty()) {
      s.failed_checks.push_back(check);
      return;
    }
  }
}

/// The MBR, its EBRs and the GPT's structures.
void table_structures(table_reader& disk, const disk_layout& layout, const field_context& context,
                      std::vector<structure_fields>& out) {
  const partition_table& table = layout.table;
  // An MBR's LBAs count the sectors its table was read in (a GPT's behind a protective one).
  field_context own = context;
  if (table.sector_bytes != 0) own.table_sector = table.sector_bytes;
  // Sector 0 of a filesystem on the whole disk is its own boot sector, not an MBR.
  const bool marks_gpt = layout.kind != layout_kind::whole && mbr_structure(disk, own, out);
  if (table.scheme == table_scheme::mbr && !table.ebrs.empty()) {
    field_context ebrs = context;
    ebrs.table_sector = table.sector_bytes;
    for (const ebr_sector& ebr : table.ebrs)
      ebr_structure(disk, ebr.lba, table.ebrs.front().lba, ebr.table_of, ebrs, out);
  }
  if (table.scheme == table_scheme::mbr && layout.kind != layout_kind::whole) {
    mbr_table_checks(table, layout.disk_bytes, context.listing_sector, out);
  }
  // The EBR that ended the chain unread: read again here, so that its sector is named.
  if (table.scheme == table_scheme::mbr && table.chain.why == chain_stop::unreadable) {
    field_context ebrs = context;
    ebrs.table_sector = table.sector_bytes;
    const std::uint64_t first = table.ebrs.empty() ? table.chain.ebr_lba : table.ebrs.front().lba;
    ebr_structure(disk, table.chain.ebr_lba, first, 0, ebrs, out);
  }
  // A header that could not be read is named where a sound copy or the MBR says one is.
  std::uint32_t expected = 0;
  if (table.scheme == table_scheme::gpt) {
    expected = table.sector_bytes;
  } else if (marks_gpt) {
    expected = context.listing_sector;
  }
  gpt_structures(disk, context, expected, out);
}

/// Every format's structures on each partition that holds bytes of the disk.
void partition_structures(const read_bytes& read, const disk_layout& layout,
                          const field_context& context, std::vector<structure_fields>& out) {
  const partition_table& table = layout.table;
  for (const partition& p : table.partitions) {
    if (table.scheme == table_scheme::mbr && is_extended_type(p.mbr_type)) continue;
    if (stands_for_damaged_gpt(table, p)) continue;
    const std::uint64_t start = saturating_multiply(p.first_lba, table.sector_bytes);
    if (start >= layout.disk_bytes) continue;
    const std::uint64_t length =
        std::min(byte_count(p, table.sector_bytes), layout.disk_bytes - start);
    field_context in_partition = context;
    in_partition.partition_at = start;
    in_partition.table_sector = table.sector_bytes;
    filesystem_structures(
        [&read, start](std::uint64_t offset, unsigned char* out_bytes, std::size_t size) {
          return read(start + offset, out_bytes, size);
        },
        length, in_partition, out);
  }
}

}  // namespace

std::vector<structure_fields> find_structures(const read_bytes& read, std::uint64_t disk_bytes,
                                              std::uint32_t sector_size) {
  std::vector<structure_fields> found;
  const field_context context{0, sector_size, sector_size};
  const disk_layout layout = read_disk_layout(read, disk_bytes, sector_size);
  table_reader disk{read, disk_bytes};
  table_structures(disk, layout, context, found);
  // Without a table, or with one that holds no partition, the disk's own structures, whether a
  // sound one named it or not: a boot sector that fails its checks names nothing, so sector 0
  // is then taken for an empty MBR, and is shown here all the same.
  if (layout.kind == layout_kind::table && !layout.table.partitions.empty()) {
    partition_structures(read, layout, context, found);
  } else {
    filesystem_structures(read, disk_bytes, context, found);
  }
  // A copy named twice (two headers naming one array) is shown once.
  std::stable_sort(
      found.begin(), found.end(),
      [](const structure_fields& a, const structure_fields& b) { return a.at < b.at; });
  found.erase(std::unique(found.begin(), found.end(),
                          [](const structure_fields& a, const structure_fields& b) {
                            return a.at == b.at && a.title == b.title;
                          }),
              found.end());
  return found;
}
