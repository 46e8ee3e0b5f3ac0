#include "disk/partition_table.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <span>

#include "disk/crc32.h"
#include "disk/formats/table_fields.h"

namespace {

constexpr std::size_t MBR_BYTES = mbr_fields::SECTOR_BYTES;
constexpr std::size_t GPT_HEADER_BYTES = gpt_fields::HEADER_BYTES;
constexpr std::size_t GPT_HEADER_MIN = gpt_fields::HEADER_MIN;

/// One 16-byte MBR entry.
struct mbr_entry {
  std::uint8_t boot;
  std::uint8_t type;
  std::uint32_t start;
  std::uint32_t count;
};

mbr_entry entry_at(const unsigned char* sector, int index) {
  using namespace mbr_fields;
  const unsigned char* e = entry_bytes(sector, index);
  return {e[STATUS], e[TYPE], le32(e + FIRST_LBA), le32(e + COUNT)};
}

bool has_boot_signature(const unsigned char* sector) {
  return mbr_fields::has_signature(sector);
}

bool is_empty(const mbr_entry& e) {
  return e.type == 0 || e.count == 0;
}

/// Reads `size` bytes at `offset` when they lie inside the disk; false otherwise (and marks a
/// failed read).
struct bounded_reader {
  const read_bytes& read;
  std::uint64_t disk_bytes;
  bool failed = false;

  bool inside(std::uint64_t offset, std::size_t size) const {
    return offset <= disk_bytes && size <= disk_bytes - offset;
  }
  bool get(std::uint64_t offset, unsigned char* out, std::size_t size) {
    if (!inside(offset, size)) return false;
    if (size == 0 || read(offset, out, size)) return true;
    failed = true;
    return false;
  }
};

/// The byte offset of `lba` in sectors of `sector_bytes`; none when it does not fit 64 bits.
std::optional<std::uint64_t> offset_of(std::uint64_t lba, std::uint32_t sector_bytes) {
  if (lba > std::numeric_limits<std::uint64_t>::max() / sector_bytes) return std::nullopt;
  return lba * sector_bytes;
}

// ---- MBR and the extended chain

void follow_chain(bounded_reader& disk, std::uint64_t extended_lba, std::uint32_t sector_bytes,
                  partition_table& table) {
  std::vector<std::uint64_t> visited;
  std::uint64_t ebr = extended_lba;
  std::uint64_t number = 5;
  unsigned char sector[MBR_BYTES];
  for (;;) {
    const std::optional<std::uint64_t> at = offset_of(ebr, sector_bytes);
    if (!at || !disk.get(*at, sector, MBR_BYTES)) {
      // An EBR that cannot be read ends the chain with what was found before it; the first one
      // beyond the disk ends it with nothing to say (the extended partition's line shows it).
      if (disk.failed) table.chain = {chain_stop::unreadable, ebr, ebr};
      disk.failed = false;
      return;
    }
    visited.push_back(ebr);
    table.ebrs.push_back({ebr, 0});
    if (!has_boot_signature(sector)) {
      table.chain = {chain_stop::no_signature, ebr, ebr};
      return;
    }
    const mbr_entry logical = entry_at(sector, 0);
    if (!is_empty(logical) && !is_extended_type(logical.type)) {
      const std::uint64_t first = ebr + logical.start;
      table.ebrs.back().table_of = number;
      table.partitions.push_back(
          {number++, first, first + logical.count - 1, logical.type, {}, {}, logical.boot == 0x80});
    }
    const mbr_entry link = entry_at(sector, 1);
    if (is_empty(link) || !is_extended_type(link.type)) return;
    const std::uint64_t next = extended_lba + link.start;
    if (std::find(visited.begin(), visited.end(), next) != visited.end()) {
      table.chain = {chain_stop::looped, ebr, next};
      return;
    }
    const std::optional<std::uint64_t> next_at = offset_of(next, sector_bytes);
    if (!next_at || !disk.inside(*next_at, MBR_BYTES)) {
      table.chain = {chain_stop::past_disk_end, ebr, next};
      return;
    }
    if (visited.size() == EBR_LIMIT) {
      table.chain = {chain_stop::too_many, ebr, next};
      return;
    }
    ebr = next;
  }
}

/// An MBR: the boot signature, and boot flags of 0x00 or 0x80 in all four entries.
bool read_mbr(bounded_reader& disk, std::uint32_t sector_bytes, partition_table& table) {
  unsigned char sector[MBR_BYTES];
  if (!disk.get(0, sector, MBR_BYTES) || !has_boot_signature(sector)) return false;
  for (int i = 0; i < 4; ++i) {
    const std::uint8_t boot = entry_at(sector, i).boot;
    if (boot != 0x00 && boot != 0x80) return false;
  }
  table.scheme = table_scheme::mbr;
  table.sector_bytes = sector_bytes;
  table.mbr_disk_id = le32(sector + mbr_fields::DISK_ID.offset);
  std::optional<std::uint64_t> extended;
  for (int i = 0; i < 4; ++i) {
    const mbr_entry e = entry_at(sector, i);
    if (is_empty(e)) continue;
    table.partitions.push_back({static_cast<std::uint64_t>(i) + 1,
                                e.start,
                                static_cast<std::uint64_t>(e.start) + e.count - 1,
                                e.type,
                                {},
                                {},
                                e.boot == 0x80});
    if (is_extended_type(e.type) && !extended) extended = e.start;
  }
  // An extended partition at LBA 0 would make the MBR its first EBR: no chain is read there.
  if (extended && *extended != 0) follow_chain(disk, *extended, sector_bytes, table);
  return true;
}

/// Whether sector 0 holds an MBR with a 0xee entry; a hybrid one's other entries go to the
/// table.
bool read_protective_mbr(bounded_reader& disk, partition_table& table) {
  unsigned char sector[MBR_BYTES];
  if (!disk.get(0, sector, MBR_BYTES) || !has_boot_signature(sector)) return false;
  bool protective = false;
  std::vector<partition> others;
  for (int i = 0; i < 4; ++i) {
    const mbr_entry e = entry_at(sector, i);
    if (e.type == GPT_PROTECTIVE_TYPE) protective = true;
    if (is_empty(e) || e.type == GPT_PROTECTIVE_TYPE) continue;
    others.push_back({static_cast<std::uint64_t>(i) + 1,
                      e.start,
                      static_cast<std::uint64_t>(e.start) + e.count - 1,
                      e.type,
                      {},
                      {},
                      e.boot == 0x80});
  }
  if (protective) table.hybrid_entries = others;
  return protective;
}

// ---- GPT

/// What one GPT header led to.
enum class gpt_found { none, sound, entries_unreadable };

/// The sectors a GPT's two copies hold: this header and its entries where it says, the other
/// header where it says, and the other's entries where they lie by convention (just before the
/// backup header, just after the primary one).
std::vector<lba_run> gpt_table_sectors(std::uint64_t header_lba, std::uint64_t other_lba,
                                       std::uint64_t entries_lba, std::uint64_t entry_sectors) {
  std::vector<lba_run> held{{header_lba, header_lba}, {other_lba, other_lba}};
  if (entry_sectors == 0) return held;
  held.push_back({entries_lba, entries_lba + entry_sectors - 1});
  if (other_lba > header_lba && other_lba >= entry_sectors) {
    held.push_back({other_lba - entry_sectors, other_lba - 1});
  } else if (other_lba < header_lba && other_lba <= UINT64_MAX - entry_sectors) {
    held.push_back({other_lba + 1, other_lba + entry_sectors});
  }
  return held;
}

/// Reads the GPT whose header is at `header_lba`, if it is sound: its signature, its header's
/// CRC, its own place, an entry array inside the disk and within the limit, and that array's
/// CRC. A sound header whose array cannot be read is said apart: that table exists, and no
/// other one may stand in for it unread.
gpt_found read_gpt(bounded_reader& disk, std::uint32_t sector_bytes, std::uint64_t header_lba,
                   partition_table& table) {
  const std::optional<std::uint64_t> at = offset_of(header_lba, sector_bytes);
  unsigned char header[GPT_HEADER_BYTES];
  if (!at || !disk.get(*at, header, sizeof header)) return gpt_found::none;
  using namespace gpt_fields;
  if (std::memcmp(header, SIGNATURE_TEXT.data(), SIGNATURE.size) != 0) return gpt_found::none;
  const auto header_size = static_cast<std::uint32_t>(number_at(header, HEADER_SIZE));
  if (header_size < GPT_HEADER_MIN || header_size > sizeof header) return gpt_found::none;
  const auto header_crc = static_cast<std::uint32_t>(number_at(header, HEADER_CRC));
  std::memset(header + HEADER_CRC.offset, 0, HEADER_CRC.size);
  if (crc32(header, header_size) != header_crc || number_at(header, MY_LBA) != header_lba) {
    return gpt_found::none;
  }
  const std::uint64_t entries_lba = number_at(header, ENTRIES_LBA);
  const auto count = static_cast<std::uint32_t>(number_at(header, ENTRY_COUNT));
  const auto entry_size = static_cast<std::uint32_t>(number_at(header, ENTRY_SIZE));
  if (entry_size < ENTRY_BYTES_MIN || entry_size % 8 != 0 || entry_size > GPT_ENTRIES_LIMIT ||
      count > GPT_ENTRIES_LIMIT / entry_size) {
    return gpt_found::none;
  }
  const std::size_t bytes = static_cast<std::size_t>(count) * entry_size;
  const std::optional<std::uint64_t> entries_at = offset_of(entries_lba, sector_bytes);
  std::vector<unsigned char> entries(bytes);
  if (!entries_at || !disk.get(*entries_at, entries.data(), bytes)) {
    return disk.failed ? gpt_found::entries_unreadable : gpt_found::none;
  }
  if (crc32(entries.data(), bytes) != number_at(header, ENTRIES_CRC)) return gpt_found::none;

  table.scheme = table_scheme::gpt;
  table.sector_bytes = sector_bytes;
  table.first_usable = number_at(header, FIRST_USABLE);
  table.last_usable = number_at(header, LAST_USABLE);
  table.table_sectors = gpt_table_sectors(header_lba, number_at(header, ALTERNATE_LBA), entries_lba,
                                          (bytes + sector_bytes - 1) / sector_bytes);
  std::memcpy(table.disk_guid.data(), header + DISK_GUID.offset, table.disk_guid.size());
  for (std::uint32_t i = 0; i < count; ++i) {
    const unsigned char* e = entries.data() + static_cast<std::size_t>(i) * entry_size;
    guid_bytes type{};
    std::memcpy(type.data(), e + TYPE.offset, type.size());
    if (std::all_of(type.begin(), type.end(), [](unsigned char b) { return b == 0; })) continue;
    const std::span<const unsigned char> entry(e, entry_size);
    const std::uint64_t first = number_at(entry, FIRST_LBA);
    const std::uint64_t last = number_at(entry, LAST_LBA);
    partition found{static_cast<std::uint64_t>(i) + 1,           first, last, 0, type,
                    utf8_of_utf16le(e + NAME.offset, NAME_UNITS)};
    std::memcpy(found.unique_guid.data(), e + UNIQUE_GUID.offset, found.unique_guid.size());
    found.attributes = number_at(entry, ATTRIBUTES);
    (last < first ? table.invalid_entries : table.partitions).push_back(found);
  }
  return gpt_found::sound;
}

/// The sector sizes a GPT may be written for: the size in force first.
std::vector<std::uint32_t> gpt_sector_sizes(std::uint32_t sector_size) {
  std::vector<std::uint32_t> sizes{sector_size, 512U, 4096U};
  sizes.erase(std::remove(sizes.begin() + 1, sizes.end(), sector_size), sizes.end());
  return sizes;
}

}  // namespace

bool is_extended_type(std::uint8_t type) {
  return type == 0x05 || type == 0x0F || type == 0x85;
}

partition_table read_partition_table(const read_bytes& read, std::uint64_t disk_bytes,
                                     std::uint32_t sector_size) {
  bounded_reader disk{read, disk_bytes};
  partition_table table;
  const auto failed = []() {
    partition_table broken;
    broken.read_failed = true;
    return broken;
  };
  const std::vector<std::uint32_t> sizes = gpt_sector_sizes(sector_size);
  bool entries_unreadable = false;
  bool header_unreadable = false;
  // The tables written for the size in force first, primary then backup: one for another
  // size (a 4096-byte GPT at byte 4096 beside a damaged 512-byte one) only where neither is.
  for (const std::uint32_t size : sizes) {
    for (const bool backup : {false, true}) {
      const std::uint64_t sectors = disk_bytes / size;
      if (sectors < 2) continue;
      table = {};
      const gpt_found found = read_gpt(disk, size, backup ? sectors - 1 : 1, table);
      if (found == gpt_found::sound) {
        table.from_backup = backup;
        table.protective_mbr = read_protective_mbr(disk, table);
        return disk.failed ? failed() : table;
      }
      if (found == gpt_found::entries_unreadable) entries_unreadable = true;
      if (found == gpt_found::none && disk.failed) header_unreadable = true;
      // A header or array that cannot be read is no sound GPT there; the others may be.
      disk.failed = false;
    }
  }
  // A GPT is there, but none of its entry arrays could be read: the MBR in front of it would
  // only show its protective entry in its place.
  if (entries_unreadable) return failed();
  table = {};
  if (!read_mbr(disk, sector_size, table)) table = {};
  if (disk.failed) return failed();
  // The same where the MBR marks a GPT's place and a header that could not be read may be it.
  const bool marks_gpt =
      std::any_of(table.partitions.begin(), table.partitions.end(),
                  [](const partition& p) { return p.mbr_type == GPT_PROTECTIVE_TYPE; });
  return header_unreadable && marks_gpt ? failed() : table;
}
