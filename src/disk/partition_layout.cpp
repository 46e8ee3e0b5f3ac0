#include "disk/partition_layout.h"

#include <algorithm>
#include <limits>

#include "disk/partition_types.h"

namespace {

constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();

std::uint64_t saturating_multiply(std::uint64_t a, std::uint64_t b) {
  return b != 0 && a > MAX / b ? MAX : a * b;
}

/// The sector of the size in force (from 0) where sector `lba` of the table's size starts; with
/// `round_up`, the one where it ends (exclusive). Kept below MAX, so that +1 still fits.
std::uint64_t in_force(std::uint64_t lba, std::uint32_t table_size, std::uint32_t sector_size,
                       bool round_up) {
  std::uint64_t sectors = 0;
  if (table_size % sector_size == 0) {
    sectors = saturating_multiply(lba, table_size / sector_size);
  } else {
    const std::uint64_t bytes = saturating_multiply(lba, table_size);
    sectors = bytes / sector_size + (round_up && bytes % sector_size != 0 ? 1 : 0);
  }
  return sectors < MAX ? sectors : MAX - 1;
}

/// A partition's sectors in the program's numbering (the first sector of the disk is 1).
sector_range sectors_of(const partition& p, std::uint32_t table_size, std::uint32_t sector_size) {
  const std::uint64_t end = p.last_lba == MAX ? MAX : p.last_lba + 1;
  const std::uint64_t first = in_force(p.first_lba, table_size, sector_size, false) + 1;
  // Numbers that saturate at the top of the range still make a partition of one sector.
  return {first, std::max(first, in_force(end, table_size, sector_size, true))};
}

std::string hex(std::uint64_t n) {
  constexpr char DIGITS[] = "0123456789abcdef";
  std::string text;
  do {
    text.insert(text.begin(), DIGITS[n % 16]);
    n /= 16;
  } while (n != 0);
  return text;
}

std::string sectors_text(const sector_range& range) {
  return "sectors " + std::to_string(range.first) + "-" + std::to_string(range.last) + " (" +
         hex(range.first) + "h-" + hex(range.last) + "h)";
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
  const std::uint64_t ebr = in_force(chain.ebr_lba, table_size, sector_size, false) + 1;
  const std::uint64_t target = in_force(chain.target_lba, table_size, sector_size, false) + 1;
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

std::uint64_t disk_sectors(std::uint64_t bytes, std::uint32_t sector_size) {
  return bytes / sector_size + (bytes % sector_size != 0 ? 1 : 0);
}

}  // namespace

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
  // An MBR with partitions stands unless sector 0 is a FAT, exFAT or NTFS boot sector (whose
  // boot signature is its own); only that sector, which the table was read from, is looked at.
  if (scheme == table_scheme::gpt) {
    layout.kind = layout_kind::table;
    return layout;
  }
  if (scheme == table_scheme::mbr && !layout.table.partitions.empty()) {
    unsigned char sector[512];
    if (!read(0, sector, sizeof sector)) {
      layout.read_failed = true;
      return layout;
    }
    if (!holds_boot_sector(boot_sector_kind(sector))) {
      layout.kind = layout_kind::table;
      return layout;
    }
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
      const std::uint64_t length =
          p.last_lba - p.first_lba == MAX
              ? MAX
              : saturating_multiply(p.last_lba - p.first_lba + 1, table_size);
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
    const partition& p = table.partitions[i];
    const std::uint64_t count =
        p.last_lba - p.first_lba == MAX ? MAX : p.last_lba - p.first_lba + 1;
    text += "   p" + std::to_string(p.number) + "  " +
            sectors_text(sectors_of(p, table.sector_bytes, sector_size)) + "  " +
            size_text(saturating_multiply(count, table.sector_bytes)) + "  ";
    if (table.scheme == table_scheme::mbr) {
      text += mbr_type_text(p.mbr_type);
    } else {
      text += gpt_type_text(p.type_guid);
      if (!p.name.empty()) {
        text += ' ';
        text += quoted_text(p.name);
      }
    }
    const std::string found =
        i < layout.filesystems.size() ? filesystem_text(layout.filesystems[i]) : "";
    if (!found.empty()) {
      text += "  ";
      text += found;
    }
    text += '\n';
  }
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

partition_sectors find_partition_sectors(const disk_layout& layout, std::uint64_t number,
                                         const sector_range& within, std::uint32_t sector_size) {
  if (layout.kind != layout_kind::table) return {partition_lookup::no_table, {}};
  for (const partition& p : layout.table.partitions) {
    if (p.number != number) continue;
    const sector_range whole = sectors_of(p, layout.table.sector_bytes, sector_size);
    const std::uint64_t count = whole.last - whole.first + 1;
    if (within.first > count) return {partition_lookup::past_partition_end, {}};
    const std::uint64_t first = whole.first + within.first - 1;
    const std::uint64_t last = within.last - within.first >= whole.last - first
                                   ? whole.last
                                   : first + (within.last - within.first);
    return {partition_lookup::found, {first, last}};
  }
  return {partition_lookup::no_partition, {}};
}
