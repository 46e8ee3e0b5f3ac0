// ISO 9660's volume descriptors, field by field: the one place their offsets are written, which
// the probe (iso9660.cpp) reads at and --fields decodes (iso9660_fields.cpp).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "disk/formats/field_decoders.h"
#include "disk/formats/format_probe.h"

namespace iso9660 {

/// The descriptor set starts at 32 KiB, in 2048-byte descriptors, whatever the block size.
inline constexpr std::uint64_t DESCRIPTORS_AT = 32768;
inline constexpr std::size_t DESCRIPTOR_BYTES = 2048;
/// Descriptors looked at, at most, before the set's terminator.
inline constexpr int DESCRIPTOR_LIMIT = 32;

inline constexpr unsigned char BOOT_RECORD = 0;
inline constexpr unsigned char PRIMARY = 1;
inline constexpr unsigned char SUPPLEMENTARY = 2;
inline constexpr unsigned char TERMINATOR = 255;

std::string type_field(const field_view& field);
std::string identifier_field(const field_view& field);  ///< a- or d-characters, or Joliet's UCS-2
std::string both_endian_field(const field_view& field);
std::string block_field(const field_view& field);     ///< a path table's block, little-endian
std::string block_be_field(const field_view& field);  ///< a path table's block, big-endian
std::string both_endian_block_field(const field_view& field);
std::string date_field(const field_view& field);
std::string volume_flags_field(const field_view& field);
std::string escapes_field(const field_view& field);
std::string catalog_field(const field_view& field);

// Every descriptor's header.
inline constexpr field_spec TYPE{0, 1, "type", type_field};
inline constexpr field_spec STANDARD_ID{1, 5, "standard identifier", text_field};
inline constexpr field_spec VERSION{6, 1, "version", decimal_field};
// The primary and supplementary descriptors.
inline constexpr field_spec VOLUME_FLAGS{7, 1, "volume flags", volume_flags_field};
inline constexpr field_spec SYSTEM_ID{8, 32, "system identifier", identifier_field};
inline constexpr field_spec VOLUME_ID{40, 32, "volume identifier", identifier_field};
inline constexpr field_spec SPACE_SIZE{80, 8, "volume space size (blocks)", both_endian_field};
inline constexpr field_spec ESCAPES{88, 32, "escape sequences", escapes_field};
inline constexpr field_spec SET_SIZE{120, 4, "volume set size", both_endian_field};
inline constexpr field_spec SEQUENCE{124, 4, "volume sequence number", both_endian_field};
inline constexpr field_spec BLOCK_SIZE{128, 4, "logical block size", both_endian_field};
inline constexpr field_spec PATH_TABLE_SIZE{132, 8, "path table size", both_endian_field};
inline constexpr field_spec L_PATH_TABLE{140, 4, "type L path table", block_field};
inline constexpr field_spec L_PATH_TABLE_2{144, 4, "optional type L path table", block_field};
inline constexpr field_spec M_PATH_TABLE{148, 4, "type M path table", block_be_field};
inline constexpr field_spec M_PATH_TABLE_2{152, 4, "optional type M path table", block_be_field};
inline constexpr field_spec ROOT_EXTENT{158, 8, "root directory extent", both_endian_block_field};
inline constexpr field_spec ROOT_SIZE{166, 8, "root directory size", both_endian_field};
inline constexpr field_spec VOLUME_SET_ID{190, 128, "volume set identifier", identifier_field};
inline constexpr field_spec PUBLISHER_ID{318, 128, "publisher identifier", identifier_field};
inline constexpr field_spec PREPARER_ID{446, 128, "data preparer identifier", identifier_field};
inline constexpr field_spec APPLICATION_ID{574, 128, "application identifier", identifier_field};
inline constexpr field_spec COPYRIGHT_ID{702, 37, "copyright file identifier", identifier_field};
inline constexpr field_spec ABSTRACT_ID{739, 37, "abstract file identifier", identifier_field};
inline constexpr field_spec BIBLIO_ID{776, 37, "bibliographic file identifier", identifier_field};
inline constexpr field_spec CREATED{813, 17, "volume creation date", date_field};
inline constexpr field_spec MODIFIED{830, 17, "volume modification date", date_field};
inline constexpr field_spec EXPIRES{847, 17, "volume expiration date", date_field};
inline constexpr field_spec EFFECTIVE{864, 17, "volume effective date", date_field};
inline constexpr field_spec STRUCTURE_VERSION{881, 1, "file structure version", decimal_field};
// The boot record, and El Torito's pointer to its boot catalog.
inline constexpr field_spec BOOT_SYSTEM_ID{7, 32, "boot system identifier", text_field};
inline constexpr field_spec BOOT_ID{39, 32, "boot identifier", text_field};
inline constexpr field_spec BOOT_CATALOG{71, 4, "boot catalog", catalog_field};

inline constexpr std::string_view STANDARD_IDENTIFIER{"CD001"};
inline constexpr std::string_view EL_TORITO{"EL TORITO SPECIFICATION"};

/// Whether the 2048 bytes of `d` are a supplementary descriptor with Joliet's escape sequences.
bool is_joliet(std::span<const unsigned char> d);

/// The checks a primary or supplementary descriptor fails: each both-endian field whose halves
/// differ.
std::vector<std::string> failed_checks(std::span<const unsigned char> d);

/// The descriptors from sector 16 up to the set's terminator, with their fields.
void structures(partition_bytes& disk, const std::vector<unsigned char>& head,
                const field_context& context, std::vector<structure_fields>& out);

}  // namespace iso9660
