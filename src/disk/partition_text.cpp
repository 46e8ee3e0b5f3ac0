// The table --partitions writes: one line a partition, and the lines that say where the table
// ends early or cannot be used.
#include <string>

#include "disk/partition_geometry.h"
#include "disk/partition_layout.h"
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

/// "sectors F-L (Fh-Lh)  LBA F-L": the program's numbers, then the disk tools' (from 0).
std::string sectors_text(const sector_range& range) {
  return "sectors " + std::to_string(range.first) + "-" + std::to_string(range.last) + " (" +
         hex(range.first) + "h-" + hex(range.last) + "h)  LBA " + std::to_string(range.first - 1) +
         "-" + std::to_string(range.last - 1);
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
  if (!text.empty() && !found.label.empty()) {
    text += ' ';
    text += quoted_text(found.label);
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
                     type_text(table, p);
  const std::string found =
      i < layout.filesystems.size() ? filesystem_text(layout.filesystems[i]) : "";
  if (!found.empty()) {
    text += "  ";
    text += found;
  }
  return text + '\n';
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
  text += scheme_text(table, sector_size) + ", " + size_line;
  for (std::size_t i = 0; i < table.partitions.size(); ++i) {
    text += partition_line(layout, i, sector_size);
  }
  text += damaged_gpt_text(table);
  if (table.chain.why != chain_stop::none) {
    text += chain_text(table.chain, table.sector_bytes, sector_size);
  }
  return text;
}

std::string size_text(std::uint64_t bytes) {
  constexpr std::string_view UNITS[] = {"KiB", "MiB", "GiB", "TiB"};
  if (bytes < 1024) return std::to_string(bytes) + " bytes";
  std::uint64_t unit = 1024;
  std::size_t which = 0;
  while (which + 1 < std::size(UNITS) && bytes / unit >= 1024) {
    unit *= 1024;
    ++which;
  }
  // Tenths, rounded half up, without overflow: the whole units, then the rest's tenths.
  const std::uint64_t whole = bytes / unit;
  const std::uint64_t tenths = (bytes % unit * 10 + unit / 2) / unit;
  const std::uint64_t units = whole + tenths / 10;
  return std::to_string(units) + "." + std::to_string(tenths % 10) + " " +
         std::string(UNITS[which]);
}

std::string quoted_text(std::string_view text) {
  std::string shown = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const auto byte = static_cast<unsigned char>(c);
    // C1 controls (U+0080 to U+009F) in UTF-8 are control characters too.
    const bool c1 = byte == 0xC2 && i + 1 < text.size() &&
                    (static_cast<unsigned char>(text[i + 1]) & 0xE0U) == 0x80;
    if (c1) ++i;
    if (byte < 0x20 || byte == 0x7f || c1) {
      shown += '?';
    } else {
      if (c == '"' || c == '\\') shown += '\\';
      shown += c;
    }
  }
  shown += '"';
  return shown;
}
