// The lines of the table --partitions writes: a partition, a hybrid MBR's entry, an EBR, a
// free run, an entry that is no partition.
#include "disk/partition_lines.h"

#include <algorithm>
#include <string>
#include <vector>

#include "disk/partition_geometry.h"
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

/// The extended partition whose chain is followed: the first primary one.
const partition* followed_extended(const partition_table& table) {
  if (table.scheme != table_scheme::mbr) return nullptr;
  const auto first = std::find_if(
      table.partitions.begin(), table.partitions.end(),
      [](const partition& other) { return other.number <= 4 && is_extended_type(other.mbr_type); });
  return first == table.partitions.end() ? nullptr : &*first;
}

/// The notes on where the partition lies: past the disk's end, a logical one past its
/// extended partition's.
std::vector<std::string> range_notes(const disk_layout& layout, const partition& p,
                                     std::uint32_t sector_size) {
  const std::uint32_t table_size = layout.table.sector_bytes;
  const sector_range range = partition_sectors_in_force(p, table_size, sector_size);
  std::vector<std::string> notes;
  const std::uint64_t sectors = disk_sectors(layout.disk_bytes, sector_size);
  if (range.last > sectors) {
    notes.push_back("past the end of the disk, which ends at sector " + std::to_string(sectors));
  }
  const partition* extended = followed_extended(layout.table);
  if (p.number > 4 && extended != nullptr) {
    const std::uint64_t last = partition_sectors_in_force(*extended, table_size, sector_size).last;
    if (range.last > last) {
      notes.push_back("past the end of its extended partition, which ends at sector " +
                      std::to_string(last));
    }
  }
  return notes;
}

/// The notes on an extended partition whose chain is not followed: a second one, or one that
/// starts in the MBR's own sector.
std::vector<std::string> extended_notes(const partition_table& table, const partition& p) {
  if (table.scheme != table_scheme::mbr || p.number > 4 || !is_extended_type(p.mbr_type)) {
    return {};
  }
  if (followed_extended(table) != &p) {
    return {"a second extended partition: its chain is not followed"};
  }
  if (p.first_lba == 0) return {"it starts at LBA 0, the MBR itself: its chain is not followed"};
  return {};
}

/// " (NOTE) (NOTE)".
std::string notes_text(const std::vector<std::string>& notes) {
  std::string text;
  for (const std::string& note : notes) text += " (" + note + ")";
  return text;
}

/// "sectors ...  SIZE", and the notes on where the partition lies.
std::string range_text(const disk_layout& layout, const partition& p, std::uint32_t sector_size) {
  const std::uint32_t table_size = layout.table.sector_bytes;
  const sector_range range = partition_sectors_in_force(p, table_size, sector_size);
  return sectors_text(range) + "  " + partition_size_text(p, table_size, sector_size) +
         notes_text(range_notes(layout, p, sector_size));
}

}  // namespace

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

/// "sectors F-L (Fh-Lh)  N sectors  LBA F-L": the program's numbers, their count, then the
/// disk tools' numbers (from 0).
std::string sectors_text(const sector_range& range) {
  return "sectors " + std::to_string(range.first) + "-" + std::to_string(range.last) + " (" +
         hex(range.first) + "h-" + hex(range.last) + "h)  " + count_text(range) + "  LBA " +
         std::to_string(range.first - 1) + "-" + std::to_string(range.last - 1);
}

std::uint64_t disk_sectors(std::uint64_t bytes, std::uint32_t sector_size) {
  return bytes / sector_size + (bytes % sector_size != 0 ? 1 : 0);
}

std::string partition_line(const disk_layout& layout, std::size_t i, std::uint32_t sector_size) {
  const partition_table& table = layout.table;
  const partition& p = table.partitions[i];
  std::string text = "   p" + std::to_string(p.number) + "  " + range_text(layout, p, sector_size) +
                     "  " + type_text(table, p) + notes_text(extended_notes(table, p)) +
                     flags_text(table, p);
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

/// A hybrid MBR's own entry, under the GPT's partitions: mbrN, N its slot.
std::string hybrid_line(const disk_layout& layout, const partition& p, std::uint32_t sector_size) {
  std::string text = "   mbr" + std::to_string(p.number) + "  " +
                     range_text(layout, p, sector_size) + "  " + mbr_type_text(p.mbr_type);
  if (p.bootable) text += "  boot";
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

/// An entry in use that is no partition: its LBAs as the table gives them.
std::string invalid_line(const partition& p) {
  return "   p" + std::to_string(p.number) + "  (not a valid entry: first LBA " +
         std::to_string(p.first_lba) + " after last LBA " + std::to_string(p.last_lba) + ")\n";
}

std::vector<std::string> partition_notes(const disk_layout& layout, std::size_t i,
                                         std::uint32_t sector_size) {
  const partition& p = layout.table.partitions[i];
  std::vector<std::string> notes = range_notes(layout, p, sector_size);
  const std::vector<std::string> extended = extended_notes(layout.table, p);
  notes.insert(notes.end(), extended.begin(), extended.end());
  if (i < layout.filesystems.size() && layout.filesystems[i].read_failed) {
    notes.emplace_back("its start could not be read");
  }
  return notes;
}
