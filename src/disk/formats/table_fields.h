// The fields of the partition tables, MBR (and EBR) and GPT: the one place their offsets are
// written. The table readers (partition_table.cpp) read at these offsets, and --fields decodes
// the same entries (mbr.cpp, gpt.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "disk/disk_bytes.h"
#include "disk/formats/field_decoders.h"
#include "disk/formats/structure_fields.h"

std::string mbr_entry_field(const field_view& field);
std::string mbr_signature_field(const field_view& field);
std::string gpt_revision_field(const field_view& field);
std::string gpt_header_crc_field(const field_view& field);
std::string gpt_type_field(const field_view& field);
std::string gpt_attributes_field(const field_view& field);

namespace mbr_fields {

inline constexpr std::uint32_t SECTOR_BYTES = 512;
inline constexpr field_spec DISK_ID{440, 4, "disk identifier", hex_field};
inline constexpr std::uint32_t ENTRIES_AT = 446;
inline constexpr std::uint32_t ENTRY_BYTES = 16;
inline constexpr field_spec SIGNATURE{510, 2, "signature", mbr_signature_field};
// Within one 16-byte entry.
inline constexpr std::uint32_t STATUS = 0;
inline constexpr std::uint32_t CHS_FIRST = 1;
inline constexpr std::uint32_t TYPE = 4;
inline constexpr std::uint32_t CHS_LAST = 5;
inline constexpr std::uint32_t FIRST_LBA = 8;
inline constexpr std::uint32_t COUNT = 12;

/// The field of entry `index` (0 to 3).
constexpr field_spec entry(std::uint32_t index, std::string_view name) {
  return {ENTRIES_AT + ENTRY_BYTES * index, ENTRY_BYTES, name, mbr_entry_field};
}

inline constexpr field_spec TABLE[] = {
    DISK_ID,
    entry(0, "partition 1"),
    entry(1, "partition 2"),
    entry(2, "partition 3"),
    entry(3, "partition 4"),
    SIGNATURE,
};

/// An EBR: its first entry is the logical partition, its second the link to the next EBR.
inline constexpr field_spec EBR_TABLE[] = {
    entry(0, "logical partition"),
    entry(1, "next EBR"),
    entry(2, "entry 3"),
    entry(3, "entry 4"),
    SIGNATURE,
};

/// Entry `index` of the MBR or EBR `sector` (its first 512 bytes).
inline const unsigned char* entry_bytes(const unsigned char* sector, int index) {
  const std::size_t at = ENTRIES_AT + std::size_t{ENTRY_BYTES} * static_cast<std::size_t>(index);
  return &sector[at];
}

inline bool has_signature(const unsigned char* sector) {
  return sector[SIGNATURE.offset] == 0x55 && sector[SIGNATURE.offset + 1] == 0xAA;
}

}  // namespace mbr_fields

namespace gpt_fields {

inline constexpr std::string_view SIGNATURE_TEXT = "EFI PART";
inline constexpr field_spec SIGNATURE{0, SIGNATURE_TEXT.size(), "signature", text_field};
inline constexpr field_spec REVISION{8, 4, "revision", gpt_revision_field};
inline constexpr field_spec HEADER_SIZE{12, 4, "header size", decimal_field};
inline constexpr field_spec HEADER_CRC{16, 4, "header CRC-32", gpt_header_crc_field};
inline constexpr field_spec RESERVED{20, 4, "reserved", hex_field};
inline constexpr field_spec MY_LBA{24, 8, "my LBA", lba_field};
inline constexpr field_spec ALTERNATE_LBA{32, 8, "alternate LBA", lba_field};
inline constexpr field_spec FIRST_USABLE{40, 8, "first usable LBA", lba_field};
inline constexpr field_spec LAST_USABLE{48, 8, "last usable LBA", lba_field};
inline constexpr field_spec DISK_GUID{56, 16, "disk GUID", guid_field};
inline constexpr field_spec ENTRIES_LBA{72, 8, "entry array LBA", lba_field};
inline constexpr field_spec ENTRY_COUNT{80, 4, "entry count", decimal_field};
inline constexpr field_spec ENTRY_SIZE{84, 4, "entry size", decimal_field};
inline constexpr field_spec ENTRIES_CRC{88, 4, "entry array CRC-32", hex_field};

inline constexpr field_spec HEADER[] = {
    SIGNATURE,    REVISION,    HEADER_SIZE, HEADER_CRC,  RESERVED,    MY_LBA,     ALTERNATE_LBA,
    FIRST_USABLE, LAST_USABLE, DISK_GUID,   ENTRIES_LBA, ENTRY_COUNT, ENTRY_SIZE, ENTRIES_CRC,
};

inline constexpr std::uint32_t HEADER_BYTES = 512;
inline constexpr std::uint32_t HEADER_MIN = 92;
inline constexpr std::uint32_t ENTRY_BYTES_MIN = 128;
inline constexpr std::uint32_t NAME_UNITS = 36;

// Within one entry.
inline constexpr field_spec TYPE{0, 16, "type", gpt_type_field};
inline constexpr field_spec UNIQUE_GUID{16, 16, "unique GUID", guid_field};
inline constexpr field_spec FIRST_LBA{32, 8, "first LBA", lba_field};
inline constexpr field_spec LAST_LBA{40, 8, "last LBA", lba_field};
inline constexpr field_spec ATTRIBUTES{48, 8, "attributes", gpt_attributes_field};
inline constexpr field_spec NAME{56, 2 * NAME_UNITS, "name", utf16_field};

inline constexpr field_spec ENTRY[] = {TYPE, UNIQUE_GUID, FIRST_LBA, LAST_LBA, ATTRIBUTES, NAME};

}  // namespace gpt_fields

/// What the table structures' builders read through.
struct table_reader {
  const read_bytes& read;
  std::uint64_t disk_bytes;
  bool failed = false;  ///< the last get failed a read inside the disk
  /// `size` bytes at `offset`, inside the disk; empty where they lie past it or cannot be read.
  std::vector<unsigned char> get(std::uint64_t offset, std::size_t size);
};

/// A structure that lies where the table says but could not be read: no fields, the failed
/// read named, so that --structures lists its sector (which the listing then says could not be
/// read) and --fields says why it has no fields.
structure_fields unread_structure(std::uint64_t at, std::uint32_t size, std::string title);

/// The MBR in sector 0, where its boot signature is there or its entries are a table's (then
/// with the failed check), named "MBR"; true where an entry of a signed one marks a GPT's place
/// (0xee).
bool mbr_structure(table_reader& disk, const field_context& context,
                   std::vector<structure_fields>& out);

/// The EBR at `ebr_lba` of the extended partition that starts at `extended_lba` (its first EBR);
/// `logical` the number of the partition it describes (0: none).
void ebr_structure(table_reader& disk, std::uint64_t ebr_lba, std::uint64_t extended_lba,
                   std::uint64_t logical, const field_context& context,
                   std::vector<structure_fields>& out);

/// The GPT headers, primary and backup, wherever "EFI PART" stands where one belongs (at the
/// sector size in force, else 512 or 4096 bytes), sound or not, and the sectors of their entry
/// arrays that hold an entry in use. A header of `expected_size` sectors (0: none expected) that
/// cannot be read is named as such.
void gpt_structures(table_reader& disk, const field_context& context, std::uint32_t expected_size,
                    std::vector<structure_fields>& out);
