// The fields of a GPT: its headers, primary and backup, each with both CRC-32 verdicts, and
// the sectors of their entry arrays that hold an entry in use (a run of empty entries is one
// line). The offsets are those of table_fields.h, which the table reader reads at too.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "disk/crc32.h"
#include "disk/formats/gpt_entry_array.h"
#include "disk/formats/table_fields.h"
#include "disk/partition_table.h"
#include "disk/partition_types.h"

namespace {

guid_bytes guid_at(const unsigned char* bytes) {
  guid_bytes guid{};
  std::memcpy(guid.data(), bytes, guid.size());
  return guid;
}

bool all_zero(const unsigned char* bytes, std::size_t size) {
  return std::all_of(bytes, bytes + size, [](unsigned char b) { return b == 0; });
}

/// The header's own size where it lies in range; 0 where it does not.
std::uint32_t checked_size(std::span<const unsigned char> header) {
  const auto size = static_cast<std::uint32_t>(number_at(header, gpt_fields::HEADER_SIZE));
  return size >= gpt_fields::HEADER_MIN && size <= header.size() ? size : 0;
}

std::uint32_t header_crc(std::span<const unsigned char> header, std::uint32_t size) {
  std::vector<unsigned char> copy(header.begin(), header.begin() + size);
  std::memset(copy.data() + gpt_fields::HEADER_CRC.offset, 0, gpt_fields::HEADER_CRC.size);
  return crc32(copy.data(), copy.size());
}

}  // namespace

std::string gpt_revision_field(const field_view& field) {
  const std::uint32_t revision = le32(field.bytes());
  return std::to_string(revision >> 16U) + "." + std::to_string(revision & 0xFFFFU) + " (" +
         hex_text(revision, 8) + ")";
}

std::string gpt_header_crc_field(const field_view& field) {
  const std::uint32_t stored = le32(field.bytes());
  const std::uint32_t size = checked_size(field.structure);
  if (size == 0) return hex_text(stored, 8) + " (not checked: the header size is out of range)";
  return checksum_text(stored, header_crc(field.structure, size), 8);
}

std::string gpt_type_field(const field_view& field) {
  const guid_bytes type = guid_at(field.bytes());
  if (all_zero(type.data(), type.size())) return "unused";
  const std::string_view name = gpt_type_name(type);
  // In the lower case of the entry's unique GUID and the disk GUID beside it.
  std::string text = guid_text(type);
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (name.empty()) return text;
  return std::string(name) + " (" + text + ")";
}

std::string gpt_attributes_field(const field_view& field) {
  const std::uint64_t value = le64(field.bytes());
  if (value == 0) return "none";
  partition p{};
  p.type_guid = guid_at(field.structure.data() + gpt_fields::TYPE.offset);
  std::string text;
  for (unsigned bit = 0; bit < 64; ++bit) {
    if ((value >> bit & 1U) == 0) continue;
    p.attributes = std::uint64_t{1} << bit;
    const std::vector<std::string_view> names = gpt_attribute_names(p);
    if (!text.empty()) text += ", ";
    text += names.empty() ? "bit " + std::to_string(bit) : std::string(names.front());
  }
  return text + " (" + hex_text(value, 16) + ")";
}

namespace {

/// One header and what it says of its entry array.
struct header_read {
  std::vector<unsigned char> bytes;
  std::uint64_t alternate = 0;
  std::uint64_t entries_lba = 0;
  std::uint32_t count = 0;
  std::uint32_t entry_size = 0;
};

/// The lines of the entries from `first` (0-based) that start in one listing sector.
std::vector<field_line> entry_lines(const std::vector<unsigned char>& array, std::size_t first,
                                    std::size_t end, std::size_t entry_size, std::uint64_t base,
                                    const field_context& context) {
  std::vector<field_line> lines;
  std::size_t empty_from = first;
  const auto end_empty_run = [&](std::size_t upto) {
    if (upto == empty_from) return;
    const std::string name = upto - empty_from == 1 ? "entry " + std::to_string(empty_from + 1)
                                                    : "entries " + std::to_string(empty_from + 1) +
                                                          "-" + std::to_string(upto);
    lines.push_back({static_cast<std::uint32_t>(empty_from * entry_size - base),
                     static_cast<std::uint32_t>(upto * entry_size - 1 - base), name, "empty"});
  };
  for (std::size_t i = first; i < end; ++i) {
    const unsigned char* e = array.data() + i * entry_size;
    if (all_zero(e + gpt_fields::TYPE.offset, gpt_fields::TYPE.size)) continue;
    end_empty_run(i);
    empty_from = i + 1;
    const std::span<const unsigned char> entry(e, entry_size);
    const auto at = static_cast<std::uint32_t>(i * entry_size - base);
    for (field_line& line : decode_fields(gpt_fields::ENTRY, entry, context)) {
      line.first += at;
      line.last += at;
      line.name = "entry " + std::to_string(i + 1) + " " + line.name;
      lines.push_back(std::move(line));
    }
  }
  end_empty_run(end);
  return lines;
}

/// The header's checks beside its CRCs and place: what a sound table never holds.
void header_checks(std::span<const unsigned char> h, std::uint64_t sectors,
                   std::vector<std::string>& failed) {
  using namespace gpt_fields;
  if (number_at(h, RESERVED) != 0) failed.emplace_back("the reserved field is not zero");
  if (number_at(h, FIRST_USABLE) > number_at(h, LAST_USABLE)) {
    failed.emplace_back("the first usable LBA is after the last");
  }
  if (number_at(h, LAST_USABLE) >= sectors) {
    failed.emplace_back("the last usable LBA is past the end of the disk");
  }
  if (number_at(h, ALTERNATE_LBA) >= sectors) {
    failed.emplace_back("the alternate LBA is past the end of the disk");
  }
  const std::uint64_t size = number_at(h, ENTRY_SIZE);
  const std::uint64_t times = size / ENTRY_BYTES_MIN;
  if (size % ENTRY_BYTES_MIN != 0 || times == 0 || (times & (times - 1)) != 0) {
    failed.emplace_back("the entry size is not 128 times a power of 2");
  }
}

/// Each used entry's checks among `first` to `end` (0-based, excluded): its first LBA after
/// its last, its last past the disk's `sectors` (of the table's size).
std::vector<std::string> entry_checks(const entry_array_read& array, std::size_t first,
                                      std::size_t end, std::size_t entry_size,
                                      std::uint64_t sectors) {
  std::vector<std::string> failed;
  for (std::size_t i = first; i < end; ++i) {
    const std::span<const unsigned char> e(array.bytes.data() + i * entry_size, entry_size);
    if (all_zero(e.data() + gpt_fields::TYPE.offset, gpt_fields::TYPE.size)) continue;
    const std::uint64_t first_lba = number_at(e, gpt_fields::FIRST_LBA);
    const std::uint64_t last_lba = number_at(e, gpt_fields::LAST_LBA);
    const std::string entry = "entry " + std::to_string(i + 1);
    if (first_lba > last_lba) failed.push_back(entry + ": its first LBA is after its last");
    if (last_lba >= sectors) failed.push_back(entry + " ends past the end of the disk");
  }
  return failed;
}

/// "GPT entries 1-4 (primary)", "GPT entry 5 (backup)": the 0-based entries from `first` to
/// `end` (excluded).
std::string entries_title(std::size_t first, std::size_t end, const char* copy) {
  const std::string which =
      end - first == 1 ? "entry " + std::to_string(first + 1)
                       : "entries " + std::to_string(first + 1) + "-" + std::to_string(end);
  return "GPT " + which + " (" + copy + ")";
}

/// The sectors of the listing that the entry array holds, each with its entries' lines; those
/// whose entries are all empty are left out, those that could not be read are named so, and
/// the entries past the disk's end are not shown.
void entry_structures(const entry_array_read& array, const header_read& header, std::uint32_t table,
                      const char* copy, const field_context& context, std::uint64_t disk_sectors,
                      std::vector<structure_fields>& out) {
  const std::uint64_t listing = context.listing_sector;
  const std::uint64_t start = header.entries_lba * table;
  const std::size_t size = header.entry_size;
  const std::size_t whole = array.held / size;
  for (std::size_t i = 0; i < whole;) {
    // The entries whose first byte lies in the listing sector of entry i.
    const std::uint64_t sector_start = (start + i * size) / listing * listing;
    std::size_t end = i;
    while (end < whole && (start + end * size) / listing * listing == sector_start) ++end;
    const auto bytes = static_cast<std::uint32_t>((end - i) * size);
    if (!all_read(array, i * size, end * size, table)) {
      out.push_back(unread_structure(start + i * size, bytes, entries_title(i, end, copy)));
      i = end;
      continue;
    }
    const bool used = std::any_of(array.bytes.begin() + static_cast<std::ptrdiff_t>(i * size),
                                  array.bytes.begin() + static_cast<std::ptrdiff_t>(end * size),
                                  [](unsigned char b) { return b; });
    if (used) {
      out.push_back({start + i * size, bytes, entries_title(i, end, copy),
                     entry_lines(array.bytes, i, end, size, i * size, context),
                     entry_checks(array, i, end, size, disk_sectors)});
    }
    i = end;
  }
}

/// The header at `lba` where "EFI PART" stands there, with its fields and failed checks.
bool header_structure(table_reader& disk, std::uint32_t table, std::uint64_t lba, const char* copy,
                      const field_context& context, header_read& header, bool expected,
                      std::vector<structure_fields>& out) {
  using namespace gpt_fields;
  if (lba > UINT64_MAX / table) return false;
  header.bytes = disk.get(lba * table, std::min<std::uint32_t>(table, HEADER_BYTES));
  if (disk.failed && expected) {
    out.push_back(
        unread_structure(lba * table, HEADER_BYTES, std::string("GPT header (") + copy + ")"));
  }
  if (header.bytes.size() < HEADER_MIN ||
      std::memcmp(header.bytes.data(), SIGNATURE_TEXT.data(), SIGNATURE.size) != 0) {
    return false;
  }
  const std::span<const unsigned char> h(header.bytes);
  header.alternate = number_at(h, ALTERNATE_LBA);
  header.entries_lba = number_at(h, ENTRIES_LBA);
  header.count = static_cast<std::uint32_t>(number_at(h, ENTRY_COUNT));
  header.entry_size = static_cast<std::uint32_t>(number_at(h, ENTRY_SIZE));
  structure_fields s{lba * table,
                     HEADER_BYTES,
                     std::string("GPT header (") + copy + ")",
                     decode_fields(HEADER, header.bytes, context),
                     {}};
  const std::uint32_t size = checked_size(header.bytes);
  if (size == 0) {
    s.failed_checks.emplace_back("the header size is out of range");
  } else if (header_crc(header.bytes, size) != number_at(h, HEADER_CRC)) {
    s.failed_checks.emplace_back("the header's CRC-32 does not match");
  }
  if (number_at(h, MY_LBA) != lba) s.failed_checks.emplace_back("my LBA is not where it stands");
  header_checks(h, disk.disk_bytes / table, s.failed_checks);
  const entry_array_read array =
      entry_array(disk, {header.entries_lba, header.count, header.entry_size}, table);
  const std::string stored = hex_text(number_at(h, ENTRIES_CRC), 8);
  for (field_line& line : s.fields) {
    if (line.first != ENTRIES_CRC.offset) continue;
    if (!array.problem.empty()) {
      line.value = stored + " (not checked: " + array.problem + ")";
      s.failed_checks.push_back(array.problem);
    } else {
      const std::uint32_t computed = crc32(array.bytes.data(), array.bytes.size());
      line.value = checksum_text(number_at(h, ENTRIES_CRC), computed, 8);
      if (computed != number_at(h, ENTRIES_CRC))
        s.failed_checks.emplace_back("the entry array's CRC-32 does not match");
    }
  }
  out.push_back(std::move(s));
  if (array.held != 0) {
    entry_structures(array, header, table, copy, context, disk.disk_bytes / table, out);
  }
  return true;
}

}  // namespace

void gpt_structures(table_reader& disk, const field_context& context, std::uint32_t expected_size,
                    std::vector<structure_fields>& out) {
  std::vector<std::uint32_t> sizes{context.listing_sector, 512U, 4096U};
  sizes.erase(std::remove(sizes.begin() + 1, sizes.end(), context.listing_sector), sizes.end());
  for (const std::uint32_t table : sizes) {
    const std::uint64_t sectors = disk.disk_bytes / table;
    if (sectors < 2) continue;
    field_context at_size = context;
    at_size.partition_at = 0;
    at_size.table_sector = table;
    header_read primary;
    const bool expected = table == expected_size;
    const bool has_primary =
        header_structure(disk, table, 1, "primary", at_size, primary, expected, out);
    // The backup where the primary says, else at the disk's last sector.
    header_read backup;
    const std::uint64_t alternate =
        has_primary && primary.alternate > 1 && primary.alternate < sectors ? primary.alternate
                                                                            : sectors - 1;
    // On a disk of two sectors the last is the primary's own: no backup to show beside it.
    const bool has_backup = alternate > 1 && header_structure(disk, table, alternate, "backup",
                                                              at_size, backup, expected, out);
    if (has_primary || has_backup) return;
  }
}
