// The FAT12/16/32 boot sector, laid out once: these entries are both the table of fields
// --fields shows (fat_fields.cpp) and the places the probe reads (fat.cpp). With the checks
// that make a boot sector a FAT volume's, each named where it fails.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "disk/filesystem_signature.h"
#include "disk/formats/field_decoders.h"
#include "disk/formats/format_probe.h"

// Decoders that are FAT's own (fat_fields.cpp).
std::string fat_sector_field(const field_view& field);   ///< a sector of the volume
std::string fat_cluster_field(const field_view& field);  ///< a cluster, where its sector is
std::string fat32_flags_field(const field_view& field);  ///< mirroring, the active FAT
std::string fat_version_field(const field_view& field);  ///< "0.0"

namespace fat_field {

inline constexpr field_spec JUMP{0, 3, "jump", bytes_field};
inline constexpr field_spec OEM_NAME{3, 8, "OEM name", text_field};
inline constexpr field_spec BYTES_PER_SECTOR{11, 2, "bytes per sector", decimal_field};
inline constexpr field_spec SECTORS_PER_CLUSTER{13, 1, "sectors per cluster", decimal_field};
inline constexpr field_spec RESERVED_SECTORS{14, 2, "reserved sectors", decimal_field};
inline constexpr field_spec FATS{16, 1, "number of FATs", decimal_field};
inline constexpr field_spec ROOT_ENTRIES{17, 2, "root directory entries", decimal_field};
inline constexpr field_spec TOTAL_SECTORS_16{19, 2, "total sectors (16-bit)", decimal_field};
inline constexpr field_spec MEDIA{21, 1, "media descriptor", hex_field};
inline constexpr field_spec SECTORS_PER_FAT_16{22, 2, "sectors per FAT (16-bit)", decimal_field};
inline constexpr field_spec SECTORS_PER_TRACK{24, 2, "sectors per track", decimal_field};
inline constexpr field_spec HEADS{26, 2, "heads", decimal_field};
inline constexpr field_spec HIDDEN_SECTORS{28, 4, "hidden sectors", decimal_field};
inline constexpr field_spec TOTAL_SECTORS_32{32, 4, "total sectors (32-bit)", decimal_field};

// The extended BPB of FAT12 and FAT16.
inline constexpr field_spec DRIVE{36, 1, "drive number", hex_field};
inline constexpr field_spec RESERVED{37, 1, "reserved", hex_field};
inline constexpr field_spec EXTENDED_SIGNATURE{38, 1, "extended boot signature", hex_field};
inline constexpr field_spec SERIAL{39, 4, "volume serial", volume_serial_field};
inline constexpr field_spec LABEL{43, 11, "volume label", text_field};
inline constexpr field_spec TYPE{54, 8, "filesystem type", text_field};

// FAT32's extension in their place.
inline constexpr field_spec SECTORS_PER_FAT_32{36, 4, "sectors per FAT (32-bit)", decimal_field};
inline constexpr field_spec FLAGS_32{40, 2, "FAT flags", fat32_flags_field};
inline constexpr field_spec VERSION_32{42, 2, "version", fat_version_field};
inline constexpr field_spec ROOT_CLUSTER_32{44, 4, "root directory cluster", fat_cluster_field};
inline constexpr field_spec FSINFO_32{48, 2, "FSInfo sector", fat_sector_field};
inline constexpr field_spec BACKUP_32{50, 2, "backup boot sector", fat_sector_field};
inline constexpr field_spec RESERVED_AREA_32{52, 12, "reserved", bytes_field};
inline constexpr field_spec DRIVE_32{64, 1, "drive number", hex_field};
inline constexpr field_spec RESERVED_32{65, 1, "reserved", hex_field};
inline constexpr field_spec EXTENDED_SIGNATURE_32{66, 1, "extended boot signature", hex_field};
inline constexpr field_spec SERIAL_32{67, 4, "volume serial", volume_serial_field};
inline constexpr field_spec LABEL_32{71, 11, "volume label", text_field};
inline constexpr field_spec TYPE_32{82, 8, "filesystem type", text_field};

inline constexpr field_spec BOOT_SIGNATURE{510, 2, "boot signature", boot_signature_field};

}  // namespace fat_field

/// The bytes of a boot sector that its fields lie in.
inline constexpr std::size_t FAT_BOOT_BYTES = 512;

/// The fields of a boot sector that place the FATs and the root directory.
struct fat_geometry {
  filesystem kind = filesystem::none;  ///< none where a check failed
  bool fat32_layout = false;           ///< the 16-bit sectors per FAT is 0: FAT32's fields
  std::uint32_t bytes_per_sector = 0;
  std::uint32_t per_cluster = 0;
  std::uint64_t reserved = 0;
  std::uint64_t fat_sectors = 0;  ///< of each FAT
  std::uint32_t fats = 0;
  std::uint32_t root_entries = 0;  ///< FAT12/16: the fixed root directory's entries
  std::uint32_t root_cluster = 0;  ///< FAT32
  std::uint64_t data_sector = 0;   ///< where cluster 2 starts: after the FATs and a fixed root
};

/// A sector size a FAT volume can have: a power of two from 512 to 4096.
bool is_fat_sector_size(std::uint64_t bytes);

/// True where `sector` holds a FAT type string at its place, the mark a FAT boot sector bears.
bool has_fat_type(std::span<const unsigned char> sector);

/// The boot sector's geometry, FAT12 or FAT16 by the number of clusters, FAT32 by its layout;
/// each check it fails is added to `failed` (and the kind is then none).
fat_geometry read_fat_boot_sector(std::span<const unsigned char> sector,
                                  std::vector<std::string>& failed);

/// The boot sector, its FSInfo sector and their backups, where the boot sector names them.
void fat_structures(partition_bytes& disk, const std::vector<unsigned char>& head,
                    const field_context& context, std::vector<structure_fields>& out);
