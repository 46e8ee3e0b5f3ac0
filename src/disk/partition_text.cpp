// The table --partitions writes: one line a partition, and the lines that say where the table
// ends early or cannot be used.
#include <string>

#include "disk/partition_geometry.h"
#include "disk/partition_layout.h"
#include "disk/partition_lines.h"
#include "disk/partition_space.h"
#include "disk/partition_types.h"

namespace {

// Both LBAs count the table's own sectors from 0, so they are converted to the size in force
// first; the + 1 then gives the shown numbering, in which the disk starts at sector 1.
std::string chain_text(const chain_end& chain, std::uint32_t table_size,
                       std::uint32_t sector_size) {
  const std::uint64_t ebr = sector_in_force(chain.ebr_lba, table_size, sector_size, false) + 1;
  const std::uint64_t target =
      sector_in_force(chain.target_lba, table_size, sector_size, false) + 1;
  // Shared by the three reasons that concern a link. For no_signature and unreadable, follow_chain
  // stores the EBR's own LBA as the target too, so this text would wrongly say that the EBR points
  // to itself; those cases write their own line.
  const std::string link = "   chain ends: the link in the EBR at sector " + std::to_string(ebr) +
                           " points to sector " + std::to_string(target);
  switch (chain.why) {
    case chain_stop::none:
      break;
    case chain_stop::looped:
      return link + ", which was already read\n";
    case chain_stop::past_disk_end:
      return link + ", which is past the end of the disk\n";
    case chain_stop::too_many:
      return link + ", past the " + std::to_string(EBR_LIMIT) + " EBRs that are followed\n";
    case chain_stop::no_signature:
      return "   chain ends: the EBR at sector " + std::to_string(ebr) + " has no boot signature\n";
    case chain_stop::unreadable:
      return "   chain ends: the EBR at sector " + std::to_string(ebr) + " could not be read\n";
  }
  return "";
}

// Whatever is not an MBR is worded as a GPT, so a disk without a table has to be dealt with before
// this is called; layout_text returns early for layout_kind::whole.
std::string scheme_text(const partition_table& table, std::uint32_t sector_size) {
  if (table.scheme == table_scheme::mbr) return "MBR";
  std::string text = table.from_backup ? "GPT (backup header; the primary is damaged)" : "GPT";
  if (!table.protective_mbr) {
    text += ", no protective MBR";
  } else {
    // The hybrid entries are filled in only when sector 0 also has a 0xee entry, so they tell the
    // two kinds apart only inside this branch.
    text += table.hybrid_entries.empty() ? ", protective MBR" : ", hybrid MBR";
  }
  // An MBR is read with the size in force, but a GPT may have been found at 512 or 4096 bytes
  // instead: one found at 4096 on a disk read in 512-byte sectors adds ", written for 4096-byte
  // sectors".
  if (table.sector_bytes != sector_size) {
    text += ", written for " + std::to_string(table.sector_bytes) + "-byte sectors";
  }
  return text;
}

/// "   GPT damaged: ..." for the entries that stand for a GPT with no sound copy;
/// empty where there are none.
std::string damaged_gpt_text(const partition_table& table) {
  std::string entries;
  std::size_t count = 0;
  for (const partition& p : table.partitions) {
    if (!stands_for_damaged_gpt(table, p)) continue;
    // The count is tested before it goes up, so the first entry gets no separator: entries 1 and 2
    // give "p1 and p2".
    if (count++ > 0) entries += " and ";
    entries += 'p';
    entries += std::to_string(p.number);
  }
  if (count == 0) return "";
  std::string text = "   GPT damaged: neither of its copies is sound; ";
  text += entries;
  text += count == 1 ? " stands for the GPT, not for a partition\n"
                     : " stand for the GPT, not for partitions\n";
  return text;
}

/// The disk's identity on the first line: ", disk id ..." (none for an MBR's 0).
std::string disk_id_text(const partition_table& table) {
  const std::string id = disk_id(table);
  return id.empty() ? "" : ", disk id " + id;
}

}  // namespace

std::string layout_text(const disk_layout& layout, std::string_view name,
                        std::uint32_t sector_size) {
  const std::uint64_t sectors = disk_sectors(layout.disk_bytes, sector_size);
  const std::string size_line = std::to_string(sectors) +
                                (sectors == 1 ? " sector of " : " sectors of ") +
                                std::to_string(sector_size) + " bytes\n";
  std::string text = " Partitions of ";
  text += name;
  text += ": ";
  if (layout.kind == layout_kind::whole) {
    text += "no partition table, " + size_line;
    // The range includes both ends and counts from 1, so its last sector equals the number of
    // sectors.
    text += "   whole  " + sectors_text({1, sectors}) + "  " + size_text(layout.disk_bytes) +
            "  (no partition table)  " + filesystem_text(layout.whole) + "\n";
    return text;
  }
  const partition_table& table = layout.table;
  text += scheme_text(table, sector_size) + disk_id_text(table) + ", " + size_line;
  // Kept in a variable because the free rows carry indexes into this very vector; table_rows and
  // the loop must see the same runs.
  const std::vector<lba_run> free = free_runs(table, layout.disk_bytes);
  // A row's index means nothing without its kind: each kind points into a different vector.
  for (const table_row& row : table_rows(table, free)) {
    if (row.kind == row_kind::partition) text += partition_line(layout, row.index, sector_size);
    if (row.kind == row_kind::ebr) text += ebr_line(table, table.ebrs[row.index], sector_size);
    if (row.kind == row_kind::free) text += free_line(table, free[row.index], sector_size);
    if (row.kind == row_kind::invalid) text += invalid_line(table.invalid_entries[row.index]);
  }
  // No row kind exists for these entries, which are kept apart from the GPT's partitions, so they
  // follow the rows in slot order.
  for (const partition& p : table.hybrid_entries) text += hybrid_line(layout, p, sector_size);
  if (layout.boot_sector_also != filesystem::none) {
    text += "   sector 1 is also a ";
    text += filesystem_name(layout.boot_sector_also);
    text += " boot sector\n";
  }
  text += damaged_gpt_text(table);
  if (table.chain.why != chain_stop::none) {
    // The chain's LBAs are in the table's sector size, which is why that size goes along with the
    // one in force.
    text += chain_text(table.chain, table.sector_bytes, sector_size);
  }
  return text;
}
