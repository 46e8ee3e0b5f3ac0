// The NTFS boot sector, laid out once: these entries are both the table of fields --fields
// shows (ntfs_fields.cpp) and the places the probe reads (ntfs.cpp); with the checks of its BPB
// and the reading of MFT records that both use.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "disk/formats/field_decoders.h"
#include "disk/formats/format_probe.h"

// Decoders that are NTFS's own (ntfs_fields.cpp).
std::string ntfs_cluster_size_field(const field_view& field);  ///< 2^(256 - n) from 240 up
std::string ntfs_cluster_field(const field_view& field);       ///< a cluster, with its sector
std::string ntfs_record_size_field(const field_view& field);   ///< signed: 2^-n bytes below 0
std::string ntfs_serial_field(const field_view& field);        ///< 16 hex digits, as blkid

namespace ntfs_field {

inline constexpr field_spec JUMP{0, 3, "jump", bytes_field};
inline constexpr field_spec OEM_ID{3, 8, "OEM ID", text_field};
inline constexpr field_spec BYTES_PER_SECTOR{11, 2, "bytes per sector", decimal_field};
inline constexpr field_spec SECTORS_PER_CLUSTER{13, 1, "sectors per cluster",
                                                ntfs_cluster_size_field};
inline constexpr field_spec RESERVED_SECTORS{14, 2, "reserved sectors", decimal_field};
inline constexpr field_spec FATS{16, 1, "number of FATs", decimal_field};
inline constexpr field_spec ROOT_ENTRIES{17, 2, "root directory entries", decimal_field};
inline constexpr field_spec TOTAL_SECTORS_16{19, 2, "total sectors (16-bit)", decimal_field};
inline constexpr field_spec MEDIA{21, 1, "media descriptor", hex_field};
inline constexpr field_spec SECTORS_PER_FAT{22, 2, "sectors per FAT", decimal_field};
inline constexpr field_spec SECTORS_PER_TRACK{24, 2, "sectors per track", decimal_field};
inline constexpr field_spec HEADS{26, 2, "heads", decimal_field};
inline constexpr field_spec HIDDEN_SECTORS{28, 4, "hidden sectors", decimal_field};
inline constexpr field_spec TOTAL_SECTORS_32{32, 4, "total sectors (32-bit)", decimal_field};
inline constexpr field_spec DRIVE{36, 1, "drive number", hex_field};
inline constexpr field_spec RESERVED_1{37, 1, "reserved", hex_field};
inline constexpr field_spec EXTENDED_SIGNATURE{38, 1, "extended boot signature", hex_field};
inline constexpr field_spec RESERVED_2{39, 1, "reserved", hex_field};
inline constexpr field_spec TOTAL_SECTORS{40, 8, "total sectors", decimal_field};
inline constexpr field_spec MFT_CLUSTER{48, 8, "MFT cluster", ntfs_cluster_field};
inline constexpr field_spec MIRROR_CLUSTER{56, 8, "MFT mirror cluster", ntfs_cluster_field};
inline constexpr field_spec CLUSTERS_PER_RECORD{64, 1, "clusters per MFT record",
                                                ntfs_record_size_field};
inline constexpr field_spec RESERVED_3{65, 3, "reserved", bytes_field};
inline constexpr field_spec CLUSTERS_PER_INDEX{68, 1, "clusters per index record",
                                               ntfs_record_size_field};
inline constexpr field_spec RESERVED_4{69, 3, "reserved", bytes_field};
inline constexpr field_spec SERIAL{72, 8, "volume serial", ntfs_serial_field};
inline constexpr field_spec CHECKSUM{80, 4, "checksum", hex_field};
inline constexpr field_spec BOOT_SIGNATURE{510, 2, "boot signature", boot_signature_field};

}  // namespace ntfs_field

inline constexpr magic NTFS_MAGICS[] = {{ntfs_field::OEM_ID.offset, "NTFS    "}};
inline constexpr std::size_t NTFS_BOOT_BYTES = 512;
/// The $Volume record, which the probe needs as a record.
inline constexpr std::uint64_t NTFS_VOLUME_RECORD = 3;

/// Where the boot sector places the MFT, in bytes, and the size of its records.
struct mft_place {
  std::uint64_t at = 0;
  std::uint64_t record_bytes = 0;  ///< 0: the boot sector is not a sound NTFS one
};

/// A size the boot sector gives as a count of clusters, or as 2^-n bytes where the signed
/// byte is negative.
std::uint64_t ntfs_units_bytes(std::int8_t count, std::uint64_t cluster_bytes);
/// A cluster's sectors: a power of two up to 128, or 240-249 for 2^(256 - n); 0 for no other.
std::uint64_t ntfs_sectors_per_cluster(std::uint64_t n);
/// A sector size NTFS has: a power of two from 256 to 4096.
bool is_ntfs_sector_size(std::uint64_t n);
/// The BPB checked as blkid checks it: a sector size that is a power of two from 256 to 4096,
/// a cluster size it allows, the FAT fields NTFS leaves unused at 0, an MFT record size of a
/// power of two clusters up to 64 or 2^-n bytes, and the MFT and its mirror inside the volume.
/// Each check that fails is added to `failed`.
mft_place ntfs_bpb(std::span<const unsigned char> b, std::vector<std::string>& failed);
/// MFT record `n` (at most its first RECORD_LIMIT bytes); empty where it cannot be read or
/// does not begin "FILE".
std::vector<unsigned char> ntfs_mft_record(partition_bytes& disk, const mft_place& mft,
                                           std::uint64_t n);

/// The boot sector, and its backup in the sector past the volume's last.
void ntfs_structures(partition_bytes& disk, const std::vector<unsigned char>& head,
                     const field_context& context, std::vector<structure_fields>& out);
