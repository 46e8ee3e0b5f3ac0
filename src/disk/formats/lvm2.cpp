// LVM2 physical volumes: a label in one of the first four sectors, naming its type, and the
// physical volume's header after it with its UUID (32 characters, written in groups by blkid).
// A label whose CRC or sector number is wrong names nothing, as blkid judges it.
#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "disk/crc32.h"
#include "disk/formats/field_decoders.h"
#include "disk/formats/format_probe.h"

namespace {

constexpr std::size_t LABEL_SECTOR = 512;
constexpr std::size_t LABEL_SECTORS = 4;
constexpr std::string_view LABEL_ID{"LABELONE"};
constexpr std::string_view LABEL_TYPE{"LVM2 001"};
/// LVM's CRC: the reflected CRC-32 from this seed, without the final inversion.
constexpr std::uint32_t CRC_SEED = 0xf597a6cf;

std::string crc_field(const field_view& field);
std::string pv_uuid_field(const field_view& field);
std::string place_field(const field_view& field);
std::string area_size_field(const field_view& field);
std::string extension_flags_field(const field_view& field);

// The label, from its sector's first byte.
constexpr field_spec ID{0, 8, "label identifier", text_field};
constexpr field_spec SECTOR{8, 8, "sector number", decimal_field};
constexpr field_spec CRC{16, 4, "CRC", crc_field};
constexpr field_spec CONTENT_OFFSET{20, 4, "content offset", decimal_field};
constexpr field_spec TYPE{24, 8, "type", text_field};
constexpr field_spec LABEL_FIELDS[] = {ID, SECTOR, CRC, CONTENT_OFFSET, TYPE};
constexpr std::uint32_t LABEL_HEADER_BYTES = 32;
// The physical volume's header, from its first byte (the content offset into the sector).
constexpr field_spec PV_UUID{0, 32, "PV UUID", pv_uuid_field};
constexpr field_spec DEVICE_SIZE{32, 8, "device size", decimal_field};
constexpr field_spec PV_FIELDS[] = {PV_UUID, DEVICE_SIZE};
constexpr std::uint32_t AREAS_AT = 40;
// Each area of its lists (the data areas, the metadata areas; then, in the header's extension,
// the bootloader areas), ended by an entry of zeros.
constexpr field_spec AREA_OFFSET{0, 8, "offset", place_field};
constexpr field_spec AREA_SIZE{8, 8, "size", area_size_field};
constexpr field_spec AREA_FIELDS[] = {AREA_OFFSET, AREA_SIZE};
constexpr std::uint32_t AREA_BYTES = 16;
constexpr field_spec EXTENSION_VERSION{0, 4, "extension version", decimal_field};
constexpr field_spec EXTENSION_FLAGS{4, 4, "extension flags", extension_flags_field};
constexpr field_spec EXTENSION_FIELDS[] = {EXTENSION_VERSION, EXTENSION_FLAGS};

std::uint32_t computed_crc(std::span<const unsigned char> sector) {
  const std::size_t from = CONTENT_OFFSET.offset;
  return ~crc32(sector.data() + from, sector.size() - from, ~CRC_SEED);
}

std::string crc_field(const field_view& field) {
  if (field.structure.size() != LABEL_SECTOR) return hex_field(field);
  return checksum_text(field_number(field), computed_crc(field.structure), 8);
}

/// "abcdef-ghij-...": the 32 characters in groups of 6, 4, 4, 4, 4, 4 and 6.
std::string pv_uuid_text(const unsigned char* p) {
  std::string text;
  for (std::size_t i = 0; i < PV_UUID.size; ++i) {
    if (i == 6 || i == 10 || i == 14 || i == 18 || i == 22 || i == 26) text += '-';
    text += static_cast<char>(p[i]);
  }
  return text;
}

std::string pv_uuid_field(const field_view& field) {
  return quoted_field_text(pv_uuid_text(field.bytes()));
}

std::string place_field(const field_view& field) {
  return place_text(field_number(field), 1, field.context);
}

std::string area_size_field(const field_view& field) {
  const std::uint64_t size = field_number(field);
  return size == 0 ? "0 (to the end of the device)" : number_text(size);
}

std::string extension_flags_field(const field_view& field) {
  constexpr flag_name FLAGS[] = {{1, "used"}};
  return flags_text(field_number(field), FLAGS);
}

/// The label in one of the first four sectors: its sector's index, or LABEL_SECTORS for none.
std::size_t label_sector(const std::vector<unsigned char>& head) {
  for (std::size_t i = 0; i < LABEL_SECTORS && head.size() >= (i + 1) * LABEL_SECTOR; ++i) {
    if (has(head, i * LABEL_SECTOR + ID.offset, LABEL_ID) &&
        has(head, i * LABEL_SECTOR + TYPE.offset, LABEL_TYPE))
      return i;
  }
  return LABEL_SECTORS;
}

std::vector<std::string> failed_checks(std::span<const unsigned char> sector, std::size_t index) {
  std::vector<std::string> failed;
  if (le32(sector.data() + CRC.offset) != computed_crc(sector))
    failed.emplace_back("CRC of the label does not match");
  const std::uint64_t named = le64(sector.data() + SECTOR.offset);
  if (named != index) {
    failed.push_back("label says sector " + std::to_string(named) + ", lies in sector " +
                     std::to_string(index));
  }
  const std::uint32_t content = le32(sector.data() + CONTENT_OFFSET.offset);
  if (content < LABEL_HEADER_BYTES || content > LABEL_SECTOR - AREAS_AT)
    failed.push_back("content offset " + std::to_string(content) + " lies outside the sector");
  return failed;
}

std::span<const unsigned char> sector_of(const std::vector<unsigned char>& head, std::size_t i) {
  return std::span(head).subspan(i * LABEL_SECTOR, LABEL_SECTOR);
}

filesystem_found probe_lvm2(partition_bytes& /*disk*/, const std::vector<unsigned char>& head) {
  const std::size_t index = label_sector(head);
  if (index == LABEL_SECTORS || !failed_checks(sector_of(head, index), index).empty()) return {};
  const std::size_t at =
      index * LABEL_SECTOR + le32(head.data() + index * LABEL_SECTOR + CONTENT_OFFSET.offset);
  return identified(filesystem::lvm2, "", pv_uuid_text(head.data() + at));
}

/// The entries of one list of areas from `at` in the header, up to its entry of zeros, with
/// `name` ("data area 1 offset"); `at` moves past it. Bounded by the header's bytes.
void area_list(std::span<const unsigned char> header, std::uint32_t& at, const char* name,
               const field_context& context, std::vector<field_line>& lines) {
  for (int n = 1; at + AREA_BYTES <= header.size(); ++n, at += AREA_BYTES) {
    const auto entry = header.subspan(at, AREA_BYTES);
    if (std::all_of(entry.begin(), entry.end(), [](unsigned char b) { return b == 0; })) {
      lines.push_back({at, at + AREA_BYTES - 1, std::string("end of ") + name + "s", "0, 0"});
      at += AREA_BYTES;
      return;
    }
    for (field_line line : decode_fields(AREA_FIELDS, entry, context)) {
      line.first += at;
      line.last += at;
      line.name = std::string(name) + " " + std::to_string(n) + " " + line.name;
      lines.push_back(std::move(line));
    }
  }
}

structure_fields pv_header(std::span<const unsigned char> header, const field_context& context) {
  structure_fields s;
  s.size = static_cast<std::uint32_t>(header.size());
  s.title = "LVM2 PV header";
  s.fields = decode_fields(PV_FIELDS, header, context);
  std::uint32_t at = AREAS_AT;
  area_list(header, at, "data area", context, s.fields);
  area_list(header, at, "metadata area", context, s.fields);
  // The extension, where the version names one.
  if (at + 8 > header.size() || le32(header.data() + at) == 0) return s;
  for (field_line line : decode_fields(EXTENSION_FIELDS, header.subspan(at, 8), context)) {
    line.first += at;
    line.last += at;
    s.fields.push_back(std::move(line));
  }
  at += 8;
  area_list(header, at, "bootloader area", context, s.fields);
  return s;
}

void lvm2_structures(partition_bytes& /*disk*/, const std::vector<unsigned char>& head,
                     const field_context& context, std::vector<structure_fields>& out) {
  std::size_t index = LABEL_SECTORS;
  // The first sector with the label's identifier, whether its type is LVM2's or not.
  for (std::size_t i = 0; i < LABEL_SECTORS && head.size() >= (i + 1) * LABEL_SECTOR; ++i) {
    if (has(head, i * LABEL_SECTOR + ID.offset, LABEL_ID)) {
      index = i;
      break;
    }
  }
  if (index == LABEL_SECTORS) return;
  const std::span<const unsigned char> sector = sector_of(head, index);
  structure_fields label;
  label.at = context.partition_at + index * LABEL_SECTOR;
  label.size = LABEL_SECTOR;
  label.title = "LVM2 label";
  label.fields = decode_fields(LABEL_FIELDS, sector, context);
  label.failed_checks = failed_checks(sector, index);
  if (!has(head, index * LABEL_SECTOR + TYPE.offset, LABEL_TYPE))
    label.failed_checks.push_back("type is not " + std::string(LABEL_TYPE));
  out.push_back(label);
  const std::uint32_t content = le32(sector.data() + CONTENT_OFFSET.offset);
  if (content < LABEL_HEADER_BYTES || content > LABEL_SECTOR - AREAS_AT) return;
  structure_fields pv = pv_header(sector.subspan(content), context);
  pv.at = label.at + content;
  out.push_back(std::move(pv));
}

}  // namespace

const filesystem_format lvm2_format{probe_lvm2, nullptr, lvm2_structures};
