// LUKS headers, field by field: version 1's header with its eight key slots, and version 2's
// binary header (both copies). The one place their offsets are written: the probe (luks.cpp)
// reads at them and --fields decodes them (luks_fields.cpp).
#pragma once

#include <cstdint>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "disk/formats/field_decoders.h"
#include "disk/formats/format_probe.h"

namespace luks {

inline constexpr std::string_view MAGIC_TEXT{"LUKS\xba\xbe", 6};
inline constexpr std::string_view SECONDARY_MAGIC_TEXT{"SKUL\xba\xbe", 6};
/// The places version 2 allows for its second header.
inline constexpr std::uint64_t SECONDARY_AT[] = {0x4000,  0x8000,   0x10000,  0x20000, 0x40000,
                                                 0x80000, 0x100000, 0x200000, 0x400000};
/// Version 2's binary header, before its JSON area.
inline constexpr std::size_t BINARY_HEADER = 4096;

std::string big_endian_sectors_field(const field_view& field);  ///< 512-byte sectors
std::string big_endian_place_field(const field_view& field);    ///< a byte offset
std::string salt_field(const field_view& field);
std::string slot_state_field(const field_view& field);
std::string checksum_field(const field_view& field);
std::string area_size_field(const field_view& field);

// Both versions.
inline constexpr field_spec MAGIC{0, 6, "magic", bytes_field};
inline constexpr field_spec VERSION{6, 2, "version", decimal_be_field};
inline constexpr field_spec UUID{168, 40, "UUID", text_field};
// Version 1.
inline constexpr field_spec CIPHER_NAME{8, 32, "cipher name", text_field};
inline constexpr field_spec CIPHER_MODE{40, 32, "cipher mode", text_field};
inline constexpr field_spec HASH_SPEC{72, 32, "hash spec", text_field};
inline constexpr field_spec PAYLOAD{104, 4, "payload offset", big_endian_sectors_field};
inline constexpr field_spec KEY_BYTES{108, 4, "key bytes", decimal_be_field};
inline constexpr field_spec MK_DIGEST{112, 20, "MK digest", bytes_field};
inline constexpr field_spec MK_SALT{132, 32, "MK digest salt", salt_field};
inline constexpr field_spec MK_ITERATIONS{164, 4, "MK digest iterations", decimal_be_field};
inline constexpr std::uint32_t SLOTS_AT = 208;
inline constexpr std::uint32_t SLOT_BYTES = 48;
inline constexpr int SLOT_COUNT = 8;
inline constexpr std::uint32_t VERSION1_BYTES = SLOTS_AT + SLOT_BYTES * SLOT_COUNT;
// Each key slot's, from the slot's first byte.
inline constexpr field_spec SLOT_STATE{0, 4, "state", slot_state_field};
inline constexpr field_spec SLOT_ITERATIONS{4, 4, "iterations", decimal_be_field};
inline constexpr field_spec SLOT_SALT{8, 32, "salt", salt_field};
inline constexpr field_spec SLOT_KEY_MATERIAL{40, 4, "key material offset",
                                              big_endian_sectors_field};
inline constexpr field_spec SLOT_STRIPES{44, 4, "stripes", decimal_be_field};
// Version 2.
inline constexpr field_spec HEADER_SIZE{8, 8, "header size", decimal_be_field};
inline constexpr field_spec SEQUENCE_ID{16, 8, "sequence id", decimal_be_field};
inline constexpr field_spec LABEL{24, 48, "label", text_field};
inline constexpr field_spec CHECKSUM_ALGORITHM{72, 32, "checksum algorithm", text_field};
inline constexpr field_spec SALT{104, 64, "salt", salt_field};
inline constexpr field_spec SUBSYSTEM{208, 48, "subsystem", text_field};
inline constexpr field_spec HEADER_OFFSET{256, 8, "header offset", big_endian_place_field};
inline constexpr field_spec CHECKSUM{448, 64, "checksum", checksum_field};

/// A version 2 header as read from the disk: its binary header and JSON area (the binary
/// header alone where its size is not one the format allows), and the checks it fails.
struct version2_header {
  std::vector<unsigned char> bytes;
  std::vector<std::string> failed_checks;
};

/// The version 2 header at `at` whose first BINARY_HEADER bytes are `binary`.
version2_header read_version2(partition_bytes& disk, std::vector<unsigned char> binary,
                              std::uint64_t at);

unsigned version_of(std::span<const unsigned char> header);
/// Where a version 2 header says it lies.
std::uint64_t header_offset(std::span<const unsigned char> header);

/// The most bytes the probe, or the structures, read: two whole headers of the largest size
/// the format allows, and the binary header at each place of the second.
inline constexpr std::size_t MOST_BYTES =
    2 * SECONDARY_AT[std::size(SECONDARY_AT) - 1] + std::size(SECONDARY_AT) * BINARY_HEADER;

/// The headers there are, with their fields.
void structures(partition_bytes& disk, const std::vector<unsigned char>& head,
                const field_context& context, std::vector<structure_fields>& out);

}  // namespace luks
