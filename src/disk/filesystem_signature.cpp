#include "disk/filesystem_signature.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

/// The first bytes, which hold every boot sector, superblock and label checked at the start.
constexpr std::size_t HEAD_BYTES = 4096;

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

bool has(const std::vector<unsigned char>& bytes, std::size_t at, std::string_view text) {
  return bytes.size() >= at + text.size() &&
         std::memcmp(bytes.data() + at, text.data(), text.size()) == 0;
}

/// A label of up to `size` bytes at `at`, ended by the first NUL, without trailing spaces.
std::string label_at(const std::vector<unsigned char>& bytes, std::size_t at, std::size_t size) {
  if (bytes.size() < at + size) return "";
  const auto* begin = reinterpret_cast<const char*>(bytes.data() + at);
  std::string label(begin, strnlen(begin, size));
  while (!label.empty() && label.back() == ' ') label.pop_back();
  return label;
}

bool is_power_of_two(std::uint32_t n) {
  return n != 0 && (n & (n - 1)) == 0;
}

/// A FAT boot sector: a jump, a sound BPB and the type string; FAT32 where the 16-bit
/// sectors-per-FAT field is 0, else FAT12 or FAT16 by the number of clusters.
filesystem_found fat(const std::vector<unsigned char>& head) {
  const unsigned char* b = head.data();
  const std::uint32_t bytes_per_sector = le16(b + 11);
  const std::uint32_t per_cluster = b[13];
  const std::uint32_t reserved = le16(b + 14);
  const std::uint32_t fats = b[16];
  const bool jump = b[0] == 0xEB || b[0] == 0xE9;
  if (!jump || bytes_per_sector < 512 || bytes_per_sector > 4096 ||
      !is_power_of_two(bytes_per_sector) || !is_power_of_two(per_cluster) || reserved == 0 ||
      fats == 0 || fats > 4 || (!has(head, 54, "FAT") && !has(head, 82, "FAT32"))) {
    return {};
  }
  const std::uint32_t fat_sectors16 = le16(b + 22);
  const bool fat32 = fat_sectors16 == 0;
  filesystem_found found;
  if (fat32) {
    found.kind = filesystem::fat32;
  } else {
    const std::uint64_t root_sectors =
        (static_cast<std::uint64_t>(le16(b + 17)) * 32 + bytes_per_sector - 1) / bytes_per_sector;
    const std::uint64_t total = le16(b + 19) != 0 ? le16(b + 19) : le32(b + 32);
    const std::uint64_t used =
        reserved + static_cast<std::uint64_t>(fats) * fat_sectors16 + root_sectors;
    const std::uint64_t clusters = total > used ? (total - used) / per_cluster : 0;
    found.kind = clusters < 4085 ? filesystem::fat12 : filesystem::fat16;
  }
  // The label is there when the extended boot signature is.
  const std::size_t signature = fat32 ? 66 : 38;
  if (b[signature] == 0x29) {
    found.label = label_at(head, signature + 5, 11);
    if (found.label == "NO NAME") found.label.clear();  // what formatting without one writes
  }
  return found;
}

/// exFAT's label is an entry of the root directory: read from its first cluster.
std::string exfat_label(partition_bytes& disk, const std::vector<unsigned char>& head) {
  const unsigned char* b = head.data();
  const unsigned sector_shift = b[108];
  const unsigned cluster_shift = b[109];
  if (sector_shift < 9 || sector_shift > 12 || cluster_shift > 25 - sector_shift) return "";
  const std::uint64_t heap = static_cast<std::uint64_t>(le32(b + 88)) << sector_shift;
  const std::uint32_t root = le32(b + 96);
  if (root < 2) return "";
  const std::uint64_t at =
      heap + (static_cast<std::uint64_t>(root - 2) << (sector_shift + cluster_shift));
  const std::size_t size =
      std::min<std::size_t>(std::size_t{1} << (sector_shift + cluster_shift), HEAD_BYTES);
  const std::vector<unsigned char> entries = disk.get(at, size);
  for (std::size_t e = 0; e + 32 <= entries.size(); e += 32) {
    if (entries[e] == 0x00) break;  // the end of the directory
    if (entries[e] != 0x83) continue;
    const std::size_t units = std::min<std::size_t>(entries[e + 1], 11);
    std::string label = utf8_of_utf16le(entries.data() + e + 2, units);
    while (!label.empty() && label.back() == ' ') label.pop_back();
    return label;
  }
  return "";
}

/// ext2, ext3 and ext4 by their feature flags: ext4's own features, else a journal for ext3.
filesystem ext_kind(const unsigned char* superblock) {
  const std::uint32_t compat = le32(superblock + 92);
  const std::uint32_t incompat = le32(superblock + 96);
  const std::uint32_t ro_compat = le32(superblock + 100);
  // ext3 knows filetype, recovery, a journal device and meta_bg; sparse_super, large_file and
  // btree_dir: anything more is ext4's.
  if ((incompat & ~0x1FU) != 0 || (ro_compat & ~0x7U) != 0) return filesystem::ext4;
  return (compat & 0x4U) != 0 ? filesystem::ext3 : filesystem::ext2;
}

}  // namespace

filesystem_found identify_filesystem(const read_bytes& read, std::uint64_t length) {
  partition_bytes disk{read, length};
  const auto found = [&disk](filesystem kind, std::string label = "") {
    filesystem_found result{kind, std::move(label), disk.failed};
    if (disk.failed) result.kind = filesystem::none;
    return result;
  };
  const std::vector<unsigned char> head =
      disk.get(0, static_cast<std::size_t>(std::min<std::uint64_t>(length, HEAD_BYTES)));
  if (disk.failed) return found(filesystem::none);

  if (head.size() >= 512) {
    if (has(head, 3, "NTFS    ")) return found(filesystem::ntfs);
    if (has(head, 3, "EXFAT   ")) {
      std::string label = exfat_label(disk, head);
      return found(filesystem::exfat, std::move(label));
    }
    if (filesystem_found fat_found = fat(head); fat_found.kind != filesystem::none) {
      return found(fat_found.kind, std::move(fat_found.label));
    }
  }
  if (has(head, 0, "LUKS\xba\xbe")) return found(filesystem::luks);
  if (has(head, 0, "XFSB")) return found(filesystem::xfs, label_at(head, 108, 12));
  for (std::size_t sector = 0; sector < 4; ++sector) {
    if (has(head, sector * 512, "LABELONE") && has(head, sector * 512 + 24, "LVM2 001")) {
      return found(filesystem::lvm2);
    }
  }
  if (head.size() >= 2048 && le16(head.data() + 1024 + 56) == 0xEF53) {
    return found(ext_kind(head.data() + 1024), label_at(head, 1024 + 120, 16));
  }
  const std::vector<unsigned char> btrfs = disk.get(65536, 0x12B + 256);
  if (has(btrfs, 64, "_BHRfS_M")) return found(filesystem::btrfs, label_at(btrfs, 0x12B, 256));
  if (has(disk.get(32769, 5), 0, "CD001")) return found(filesystem::iso9660);
  for (const std::uint64_t page : {4096U, 8192U, 16384U, 65536U}) {
    const std::vector<unsigned char> tail = disk.get(page - 10, 10);
    if (has(tail, 0, "SWAPSPACE2") || has(tail, 0, "SWAP-SPACE")) return found(filesystem::swap);
  }
  return found(filesystem::none);
}

std::string_view filesystem_name(filesystem kind) {
  switch (kind) {
    case filesystem::none:
      return "";
    case filesystem::fat12:
      return "FAT12";
    case filesystem::fat16:
      return "FAT16";
    case filesystem::fat32:
      return "FAT32";
    case filesystem::exfat:
      return "exFAT";
    case filesystem::ntfs:
      return "NTFS";
    case filesystem::ext2:
      return "ext2";
    case filesystem::ext3:
      return "ext3";
    case filesystem::ext4:
      return "ext4";
    case filesystem::xfs:
      return "XFS";
    case filesystem::btrfs:
      return "Btrfs";
    case filesystem::iso9660:
      return "ISO 9660";
    case filesystem::swap:
      return "swap";
    case filesystem::luks:
      return "LUKS";
    case filesystem::lvm2:
      return "LVM2 PV";
  }
  return "";
}

filesystem boot_sector_kind(const unsigned char* sector) {
  const std::vector<unsigned char> head(sector, sector + 512);
  if (has(head, 3, "NTFS    ")) return filesystem::ntfs;
  if (has(head, 3, "EXFAT   ")) return filesystem::exfat;
  return fat(head).kind;
}

bool holds_boot_sector(filesystem kind) {
  return kind == filesystem::fat12 || kind == filesystem::fat16 || kind == filesystem::fat32 ||
         kind == filesystem::exfat || kind == filesystem::ntfs;
}
