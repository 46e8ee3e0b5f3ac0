// The fields of an MBR and of the EBRs of an extended partition. The offsets are those of
// table_fields.h, which the table reader reads at too.
#include <iterator>
#include <string>
#include <utility>

#include "disk/formats/table_fields.h"
#include "disk/partition_types.h"

namespace {

/// "0/32/33": cylinder, head and sector of a CHS address as an MBR packs it.
std::string chs_text(const unsigned char* chs) {
  const unsigned head = chs[0];
  const unsigned sector = chs[1] & 0x3FU;
  const unsigned cylinder = (static_cast<unsigned>(chs[1] & 0xC0U) << 2U) | chs[2];
  return std::to_string(cylinder) + "/" + std::to_string(head) + "/" + std::to_string(sector);
}

std::string status_text(unsigned char status) {
  if (status == 0x80) return "status 0x80 (boot)";
  if (status == 0x00) return "status 0x00";
  return "status " + hex_text(status, 2) + " (neither 0x00 nor 0x80)";
}

/// The listing's sectors that `count` table sectors from `first` (both in the context's table
/// sectors) come to: "sectors 2049-6144", "sector 3".
std::string listing_sectors_text(std::uint64_t first, std::uint64_t count,
                                 const field_context& context) {
  const std::uint64_t table = context.table_sector;
  const std::uint64_t listing = context.listing_sector;
  if (table == 0 || listing == 0 || count == 0) return "";
  if (first > UINT64_MAX / table - count) return "";
  const std::uint64_t from = first * table / listing + 1;
  const std::uint64_t to = ((first + count) * table - 1) / listing + 1;
  if (from == to) return ", sector " + std::to_string(from);
  return ", sectors " + std::to_string(from) + "-" + std::to_string(to);
}

bool all_zero(const unsigned char* bytes, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i)
    if (bytes[i] != 0) return false;
  return true;
}

}  // namespace

std::string mbr_entry_field(const field_view& field) {
  using namespace mbr_fields;
  const unsigned char* e = field.bytes();
  if (all_zero(e, ENTRY_BYTES)) return "empty";
  const std::uint32_t first = le32(e + FIRST_LBA);
  const std::uint32_t count = le32(e + COUNT);
  std::string type = mbr_type_code(e[TYPE]);
  if (const std::string_view name = mbr_type_name(e[TYPE]); !name.empty()) {
    type += " (" + std::string(name) + ")";
  }
  // An entry's LBAs count from the sector the context names: 0 for the MBR, an EBR's own or
  // the extended partition's start for an EBR's two entries.
  const std::uint64_t base =
      field.context.table_sector == 0 ? 0 : field.context.partition_at / field.context.table_sector;
  return status_text(e[STATUS]) + ", CHS " + chs_text(e + CHS_FIRST) + " to " +
         chs_text(e + CHS_LAST) + ", type " + type + ", first LBA " + number_text(first) +
         ", count " + number_text(count) + listing_sectors_text(base + first, count, field.context);
}

std::string mbr_signature_field(const field_view& field) {
  const std::string value = hex_text(le16(field.bytes()), 4);
  return mbr_fields::has_signature(field.structure.data()) ? value + " (55 aa)"
                                                           : value + " (not 55 aa)";
}

std::vector<unsigned char> table_reader::get(std::uint64_t offset, std::size_t size) {
  failed = false;
  if (size == 0 || offset > disk_bytes || size > disk_bytes - offset) return {};
  std::vector<unsigned char> bytes(size);
  if (read(offset, bytes.data(), size)) return bytes;
  failed = true;
  return {};
}

structure_fields unread_structure(std::uint64_t at, std::uint32_t size, std::string title) {
  return {at, size, std::move(title), {}, {"it could not be read"}};
}

namespace {

/// The MBR's or EBR's checks that fail: its boot signature, and the status bytes.
std::vector<std::string> failed_mbr_checks(const unsigned char* sector) {
  std::vector<std::string> failed;
  if (!mbr_fields::has_signature(sector)) failed.emplace_back("no boot signature (55 aa)");
  for (int i = 0; i < 4; ++i) {
    const unsigned char status = mbr_fields::entry_bytes(sector, i)[mbr_fields::STATUS];
    if (status != 0x00 && status != 0x80) {
      failed.push_back("the status of partition " + std::to_string(i + 1) +
                       " is neither 0x00 nor 0x80");
    }
  }
  return failed;
}

/// A sector 0 whose 55 aa is wiped but whose entries are those of a table: one in use, and each
/// in use with a sound status, a type and a count. So a wiped table is shown with its check.
bool looks_like_table(const unsigned char* sector) {
  bool used = false;
  for (int i = 0; i < 4; ++i) {
    const unsigned char* e = mbr_fields::entry_bytes(sector, i);
    if (all_zero(e, mbr_fields::ENTRY_BYTES)) continue;
    const unsigned char status = e[mbr_fields::STATUS];
    if ((status != 0x00 && status != 0x80) || e[mbr_fields::TYPE] == 0 ||
        le32(e + mbr_fields::COUNT) == 0) {
      return false;
    }
    used = true;
  }
  return used;
}

}  // namespace

bool mbr_structure(table_reader& disk, const field_context& context,
                   std::vector<structure_fields>& out) {
  const std::vector<unsigned char> sector = disk.get(0, mbr_fields::SECTOR_BYTES);
  if (disk.failed) out.push_back(unread_structure(0, mbr_fields::SECTOR_BYTES, "MBR"));
  if (sector.empty()) return false;
  const bool signed_sector = mbr_fields::has_signature(sector.data());
  if (!signed_sector && !looks_like_table(sector.data())) return false;
  field_context at_start = context;
  at_start.partition_at = 0;
  out.push_back({0, mbr_fields::SECTOR_BYTES, "MBR",
                 decode_fields(mbr_fields::TABLE, sector, at_start),
                 failed_mbr_checks(sector.data())});
  bool marks_gpt = false;
  for (int i = 0; i < 4 && signed_sector; ++i)
    marks_gpt |= mbr_fields::entry_bytes(sector.data(), i)[mbr_fields::TYPE] == 0xEE;
  return marks_gpt;
}

void ebr_structure(table_reader& disk, std::uint64_t ebr_lba, std::uint64_t extended_lba,
                   std::uint64_t logical, const field_context& context,
                   std::vector<structure_fields>& out) {
  using namespace mbr_fields;
  const std::uint64_t table = context.table_sector;
  if (table == 0 || ebr_lba > UINT64_MAX / table || extended_lba > UINT64_MAX / table) return;
  const std::vector<unsigned char> sector = disk.get(ebr_lba * table, SECTOR_BYTES);
  if (disk.failed) out.push_back(unread_structure(ebr_lba * table, SECTOR_BYTES, "EBR"));
  if (sector.empty()) return;
  // Its first entry counts from the EBR itself, its second (the link) from the extended
  // partition's start; the two others are unused.
  field_context own = context;
  own.partition_at = ebr_lba * table;
  field_context linked = context;
  linked.partition_at = extended_lba * table;
  std::vector<field_line> lines;
  for (const field_spec& spec : EBR_TABLE) {
    const bool link = spec.offset == EBR_TABLE[1].offset;
    const field_spec one[] = {spec};
    std::vector<field_line> decoded = decode_fields(one, sector, link ? linked : own);
    lines.insert(lines.end(), std::make_move_iterator(decoded.begin()),
                 std::make_move_iterator(decoded.end()));
  }
  std::string title = "EBR";
  if (logical != 0) title += " of partition " + std::to_string(logical);
  out.push_back(
      {ebr_lba * table, SECTOR_BYTES, title, std::move(lines), failed_mbr_checks(sector.data())});
}
