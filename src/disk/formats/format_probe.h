// What each format's reader is given and gives back. Every format file declares the signatures
// that mark it (its magics, at their offsets from the start of the partition), which its probe
// looks for, and ends in its table: the readers that confirm the format. filesystem_signature.cpp
// holds the formats in the order they are tried.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "disk/disk_bytes.h"
#include "disk/filesystem_signature.h"
#include "disk/formats/structure_fields.h"

/// The first bytes, which hold every boot sector, superblock and label checked at the start.
inline constexpr std::size_t HEAD_BYTES = 4096;

/// The first sector, which holds a FAT, exFAT or NTFS boot sector's fields whatever the sector
/// size: the head a probe is given where the rest of HEAD_BYTES cannot be read.
inline constexpr std::size_t BOOT_SECTOR_BYTES = 512;

/// A partition's bytes as the readers ask for them, inside its length.
struct partition_bytes {
  const read_bytes& read;
  std::uint64_t length;
  bool failed = false;

  /// `size` bytes at `offset`; empty when they lie past the end or cannot be read.
  std::vector<unsigned char> get(std::uint64_t offset, std::size_t size) {
    if (size == 0 || offset > length || size > length - offset) return {};
    std::vector<unsigned char> bytes(size);
    if (read(offset, bytes.data(), size)) return bytes;
    failed = true;
    return {};
  }
};

/// The `size` bytes of a structure at byte `at` of the partition, where another structure names
/// its place: where they cannot be read, it is named all the same, titled `title`, with the
/// failed read (so that --structures lists its sector); empty then, and past the partition.
std::vector<unsigned char> named_structure_bytes(partition_bytes& disk, std::uint64_t at,
                                                 std::uint32_t size, const std::string& title,
                                                 const field_context& context,
                                                 std::vector<structure_fields>& out);

/// A format's signature: these bytes at this offset from the partition's start.
struct magic {
  std::uint64_t offset;
  std::string_view bytes;
};

/// One format in the order of filesystem_signature.cpp.
struct filesystem_format {
  /// The filesystem whose signature the partition holds, with its label; none otherwise.
  /// `head` is its first HEAD_BYTES (fewer for a smaller partition); anything further is read
  /// through `disk`.
  filesystem_found (*probe)(partition_bytes& disk, const std::vector<unsigned char>& head);
  /// Formats whose boot sector is sector 0: the filesystem whose boot sector the 512 bytes of
  /// `head` are, labels not read; none otherwise. Null for the others.
  filesystem (*boot_sector)(const std::vector<unsigned char>& head) = nullptr;
  /// The format's structures with their fields (`at` counted from the start of the input, that
  /// is context.partition_at plus their place in the partition), wherever its signature is
  /// there, sound or not: a structure that fails its own checks is shown with the failed check
  /// named. Null for a format that names no fields.
  void (*structures)(partition_bytes& disk, const std::vector<unsigned char>& head,
                     const field_context& context, std::vector<structure_fields>& out) = nullptr;
};

inline bool has(const std::vector<unsigned char>& bytes, std::size_t at, std::string_view text) {
  return bytes.size() >= at + text.size() &&
         std::memcmp(bytes.data() + at, text.data(), text.size()) == 0;
}

/// True where `bytes`, read from the partition's start, hold one of `magics`.
inline bool has_magic(const std::vector<unsigned char>& bytes, std::span<const magic> magics) {
  return std::any_of(magics.begin(), magics.end(),
                     [&bytes](const magic& m) { return has(bytes, m.offset, m.bytes); });
}

/// What a probe found: `kind`, with its label and identifier where the format has them.
inline filesystem_found identified(filesystem kind, std::string label = {}, std::string uuid = {}) {
  filesystem_found found;
  found.kind = kind;
  found.label = std::move(label);
  found.uuid = std::move(uuid);
  return found;
}

/// A label of up to `size` bytes at `at`, ended by the first NUL, without trailing spaces.
std::string label_at(const std::vector<unsigned char>& bytes, std::size_t at, std::size_t size);

/// The 16 bytes at `at` as a UUID, "0a1b2c3d-...", in the order they are stored; empty where
/// they lie outside `bytes` or are all zero (none set).
std::string uuid_at(const std::vector<unsigned char>& bytes, std::size_t at);

/// A FAT or exFAT volume serial, the 32-bit number at `at`, as "ABCD-1234".
std::string serial_at(const std::vector<unsigned char>& bytes, std::size_t at);

/// `n` in `digits` upper-case hex digits.
std::string hex_upper(std::uint64_t n, int digits);

/// Drops the spaces at the end of `text`.
std::string without_trailing_spaces(std::string text);

// Each format's table, in its own file.
extern const filesystem_format ntfs_format;
extern const filesystem_format exfat_format;
extern const filesystem_format fat_format;
extern const filesystem_format luks_format;
extern const filesystem_format xfs_format;
extern const filesystem_format lvm2_format;
extern const filesystem_format ext_format;
extern const filesystem_format btrfs_format;
extern const filesystem_format iso9660_format;
extern const filesystem_format swap_format;
extern const filesystem_format f2fs_format;
extern const filesystem_format udf_format;
extern const filesystem_format md_format;
extern const filesystem_format bitlocker_format;
extern const filesystem_format hfsplus_format;
extern const filesystem_format apfs_format;
extern const filesystem_format erofs_format;
extern const filesystem_format refs_format;
extern const filesystem_format squashfs_format;
extern const filesystem_format zfs_format;
extern const filesystem_format bcachefs_format;
