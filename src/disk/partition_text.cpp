// The table --partitions writes: one line a partition, and the lines that say where the table
// ends early or cannot be used.
#include <string>

#include "disk/partition_geometry.h"
#include "disk/partition_layout.h"
#include "disk/partition_space.h"
#include "disk/partition_types.h"

namespace {

std::string hex(std::uint64_t n) {
  constexpr char DIGITS[] = "0123456789abcdef";
  std::string text;
  do {
    text.insert(text.begin(), DIGITS[n % 16]);
    n /= 16;
  } while (n != 0);
  return text;
}

/// "N sectors", "1 sector".
std::string count_text(const sector_range& range) {
  const std::uint64_t count = range.last - range.first + 1;
  return std::to_string(count) + (count == 1 ? " sector" : " sectors");
}

/// "sectors F-L (Fh-Lh)  N sectors  LBA F-L": the program's numbers, their count, then the
/// disk tools' numbers (from 0).
std::string sectors_text(const sector_range& range) {
  return "sectors " + std::to_string(range.first) + "-" + std::to_string(range.last) + " (" +
         hex(range.first) + "h-" + hex(range.last) + "h)  " + count_text(range) + "  LBA " +
         std::to_string(range.first - 1) + "-" + std::to_string(range.last - 1);
}

/// The size, exact, and where the partition does not fill whole sectors of the size in force,
/// the bytes it does hold.
std::string partition_size_text(const partition& p, std::uint32_t table_size,
                                std::uint32_t sector_size) {
  std::string text = size_text(byte_count(p, table_size));
  if (fits_sectors(p, table_size, sector_size)) return text;
  const partition_extent bytes = bytes_of(p, table_size);
  return text + " (not on " + std::to_string(sector_size) + "-byte sector boundaries: bytes " +
         std::to_string(bytes.first) + "-" + std::to_string(bytes.last) + ")";
}

std::string type_text(const partition_table& table, const partition& p) {
  if (table.scheme == table_scheme::mbr) return mbr_type_text(p.mbr_type);
  std::string text = gpt_type_text(p.type_guid);
  if (!p.name.empty()) {
    text += ' ';
    text += quoted_text(p.name);
  }
  return text;
}

std::string filesystem_text(const filesystem_found& found) {
  if (found.read_failed) return "(its start could not be read)";
  std::string text(filesystem_name(found.kind));
  if (text.empty()) return text;
  if (!found.label.empty()) {
    text += ' ';
    text += quoted_text(found.label);
  }
  if (!found.uuid.empty()) text += "  UUID=" + shown_utf8(found.uuid);
  return text;
}

/// "  boot", or the GPT attributes that are set; empty where there are none.
std::string flags_text(const partition_table& table, const partition& p) {
  if (table.scheme == table_scheme::mbr) return p.bootable ? "  boot" : "";
  std::string text;
  for (const std::string_view name : gpt_attribute_names(p)) {
    text += text.empty() ? "  " : " ";
    text += name;
  }
  return text;
}

std::string chain_text(const chain_end& chain, std::uint32_t table_size,
                       std::uint32_t sector_size) {
  const std::uint64_t ebr = sector_in_force(chain.ebr_lba, table_size, sector_size, false) + 1;
  const std::uint64_t target =
      sector_in_force(chain.target_lba, table_size, sector_size, false) + 1;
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

std::string scheme_text(const partition_table& table, std::uint32_t sector_size) {
  if (table.scheme == table_scheme::mbr) return "MBR";
  std::string text = table.from_backup ? "GPT (backup header; the primary is damaged)" : "GPT";
  text += table.protective_mbr ? ", protective MBR" : ", no protective MBR";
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

std::string partition_line(const disk_layout& layout, std::size_t i, std::uint32_t sector_size) {
  const partition_table& table = layout.table;
  const partition& p = table.partitions[i];
  std::string text = "   p" + std::to_string(p.number) + "  " +
                     sectors_text(partition_sectors_in_force(p, table.sector_bytes, sector_size)) +
                     "  " + partition_size_text(p, table.sector_bytes, sector_size) + "  " +
                     type_text(table, p) + flags_text(table, p);
  const std::string found =
      i < layout.filesystems.size() ? filesystem_text(layout.filesystems[i]) : "";
  if (!found.empty()) {
    text += "  ";
    text += found;
  }
  const std::string id = partuuid_text(table, p);
  if (!id.empty()) text += "  PARTUUID=" + id;
  return text + '\n';
}

std::string ebr_line(const partition_table& table, const ebr_sector& ebr,
                     std::uint32_t sector_size) {
  const std::uint64_t at = sector_in_force(ebr.lba, table.sector_bytes, sector_size, false);
  std::string text = "   ebr   sector " + std::to_string(at + 1) + " (" + hex(at + 1) + "h)  LBA " +
                     std::to_string(at);
  if (ebr.table_of != 0) text += "  table of p" + std::to_string(ebr.table_of);
  return text + '\n';
}

/// A free run in the sectors of the size in force that it wholly holds; empty where it holds
/// none.
std::string free_line(const partition_table& table, const lba_run& run, std::uint32_t sector_size) {
  const sector_range range = free_sectors_in_force(run, table.sector_bytes, sector_size);
  if (range.first > range.last) return "";
  return "   free  " + sectors_text(range) + "  " +
         size_text(saturating_multiply(range.last - range.first + 1, sector_size)) + '\n';
}

/// The disk's identity on the first line: ", disk id ..." (none for an MBR's 0).
std::string disk_id_text(const partition_table& table) {
  const std::string id = disk_id(table);
  return id.empty() ? "" : ", disk id " + id;
}

std::uint64_t disk_sectors(std::uint64_t bytes, std::uint32_t sector_size) {
  return bytes / sector_size + (bytes % sector_size != 0 ? 1 : 0);
}

}  // namespace

std::string layout_text(const disk_layout& layout, std::string_view name,
                        std::uint32_t sector_size) {
  const std::uint64_t sectors = disk_sectors(layout.disk_bytes, sector_size);
  const std::string size_line =
      std::to_string(sectors) + " sectors of " + std::to_string(sector_size) + " bytes\n";
  std::string text = " Partitions of ";
  text += name;
  text += ": ";
  if (layout.kind == layout_kind::whole) {
    text += "no partition table, " + size_line;
    text += "   whole  " + sectors_text({1, sectors}) + "  " + size_text(layout.disk_bytes) +
            "  (no partition table)  " + filesystem_text(layout.whole) + "\n";
    return text;
  }
  const partition_table& table = layout.table;
  text += scheme_text(table, sector_size) + disk_id_text(table) + ", " + size_line;
  const std::vector<lba_run> free = free_runs(table, layout.disk_bytes);
  for (const table_row& row : table_rows(table, free)) {
    if (row.kind == row_kind::partition) text += partition_line(layout, row.index, sector_size);
    if (row.kind == row_kind::ebr) text += ebr_line(table, table.ebrs[row.index], sector_size);
    if (row.kind == row_kind::free) text += free_line(table, free[row.index], sector_size);
  }
  if (layout.boot_sector_also != filesystem::none) {
    text += "   sector 1 is also a ";
    text += filesystem_name(layout.boot_sector_also);
    text += " boot sector\n";
  }
  text += damaged_gpt_text(table);
  if (table.chain.why != chain_stop::none) {
    text += chain_text(table.chain, table.sector_bytes, sector_size);
  }
  return text;
}
