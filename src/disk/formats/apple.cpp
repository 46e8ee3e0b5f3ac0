// Apple's filesystems: HFS+ and HFSX, their volume header at byte 1024 (of the partition, or of
// the HFS+ volume a classic HFS wrapper embeds), the label the name of the root folder in the
// catalog B-tree and the UUID derived from the Finder info's volume id; an APFS container, its
// superblock at the start with its UUID.
#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "disk/disk_bytes.h"
#include "disk/formats/format_probe.h"
#include "disk/md5.h"

namespace {

constexpr std::size_t HFS_HEADER_AT = 1024;
constexpr magic HFSPLUS_MAGICS[] = {{HFS_HEADER_AT, "H+\x00\x04"}, {HFS_HEADER_AT, "HX\x00\x05"}};
// The volume header's fields, from its start.
constexpr std::size_t HFS_BLOCK_SIZE_AT = 40;
/// Finder info words 6 and 7: the 64-bit volume id the UUID is derived from.
constexpr std::size_t HFS_VOLUME_ID_AT = 80 + 24;
constexpr std::size_t HFS_VOLUME_ID_BYTES = 8;
/// The catalog file's fork: its eight extents, each a start block and a block count.
constexpr std::size_t HFS_CATALOG_EXTENTS_AT = 272 + 16;
constexpr std::size_t HFS_EXTENTS = 8;
constexpr std::size_t HFS_HEADER_BYTES = 512;
/// A classic HFS master directory block at 1024 whose embedded volume is HFS+ or HFSX: where
/// its allocation blocks start (in 512-byte sectors), their size, and the embedded extent.
constexpr magic HFS_WRAPPER_MAGICS[] = {{HFS_HEADER_AT, "BD"}};
constexpr std::size_t WRAPPER_BLOCK_SIZE_AT = HFS_HEADER_AT + 0x14;
constexpr std::size_t WRAPPER_FIRST_BLOCK_AT = HFS_HEADER_AT + 0x1C;
constexpr std::size_t WRAPPER_EMBEDDED_AT = HFS_HEADER_AT + 0x7C;
constexpr std::size_t WRAPPER_EMBEDDED_START_AT = HFS_HEADER_AT + 0x7E;
/// The name-based UUID namespace HFS+ volume ids are hashed in.
constexpr std::array<unsigned char, 16> HFS_UUID_NAMESPACE = {
    0xb3, 0xe2, 0x0f, 0x39, 0xf2, 0x92, 0x11, 0xd6, 0x97, 0xa4, 0x00, 0x30, 0x65, 0x43, 0xec, 0xac};

/// A B-tree node begins with its descriptor: links, kind, height, record count.
constexpr std::size_t NODE_DESCRIPTOR_BYTES = 14;
constexpr std::size_t NODE_KIND_AT = 8;
constexpr std::size_t NODE_RECORDS_AT = 10;
constexpr unsigned char LEAF_NODE = 0xFF;
/// The header record that follows node 0's descriptor.
constexpr std::size_t LEAF_RECORDS_AT = NODE_DESCRIPTOR_BYTES + 6;
constexpr std::size_t FIRST_LEAF_AT = NODE_DESCRIPTOR_BYTES + 10;
constexpr std::size_t NODE_SIZE_AT = NODE_DESCRIPTOR_BYTES + 18;
/// A catalog key: its length, the parent folder's id, the name's length and UTF-16BE units.
constexpr std::size_t KEY_PARENT_AT = NODE_DESCRIPTOR_BYTES + 2;
constexpr std::size_t KEY_NAME_LENGTH_AT = NODE_DESCRIPTOR_BYTES + 6;
constexpr std::size_t KEY_NAME_AT = NODE_DESCRIPTOR_BYTES + 8;
constexpr std::size_t NAME_UNITS = 255;
constexpr std::uint32_t ROOT_PARENT_ID = 1;  ///< the parent of the root folder
constexpr std::size_t SMALLEST_NODE = KEY_NAME_AT + 2 * NAME_UNITS;
constexpr std::size_t LARGEST_NODE = 65536;

constexpr magic APFS_MAGICS[] = {{32, "NXSB"}};
constexpr std::uint16_t APFS_CONTAINER = 1;
constexpr std::uint32_t APFS_BLOCK_SIZE = 4096;
constexpr std::size_t APFS_UUID_AT = 72;

/// An HFS+ volume: where it starts in the partition, and its volume header.
struct hfsplus_volume {
  std::uint64_t at = 0;
  std::vector<unsigned char> header;  ///< empty: none
};

/// The volume at the partition's start, or the one a classic HFS wrapper embeds.
hfsplus_volume find_volume(partition_bytes& disk, const std::vector<unsigned char>& head) {
  if (head.size() < HFS_HEADER_AT + HFS_HEADER_BYTES) return {};
  if (has_magic(head, HFSPLUS_MAGICS)) {
    return {0, std::vector<unsigned char>(head.begin() + HFS_HEADER_AT,
                                          head.begin() + HFS_HEADER_AT + HFS_HEADER_BYTES)};
  }
  if (!has_magic(head, HFS_WRAPPER_MAGICS) ||
      (!has(head, WRAPPER_EMBEDDED_AT, "H+") && !has(head, WRAPPER_EMBEDDED_AT, "HX"))) {
    return {};
  }
  const std::uint64_t at = std::uint64_t{be16(head.data() + WRAPPER_FIRST_BLOCK_AT)} * 512 +
                           std::uint64_t{be16(head.data() + WRAPPER_EMBEDDED_START_AT)} *
                               be32(head.data() + WRAPPER_BLOCK_SIZE_AT);
  std::vector<unsigned char> header = disk.get(at + HFS_HEADER_AT, HFS_HEADER_BYTES);
  if (!has(header, 0, "H+\x00\x04") && !has(header, 0, "HX\x00\x05")) return {};
  return {at, std::move(header)};
}

/// Where byte `at` of the catalog file lies in the volume; none past its eight extents.
std::optional<std::uint64_t> catalog_place(const hfsplus_volume& volume, std::uint64_t block,
                                           std::uint64_t at) {
  for (std::size_t e = 0; e < HFS_EXTENTS; ++e) {
    const unsigned char* extent = volume.header.data() + HFS_CATALOG_EXTENTS_AT + 8 * e;
    const std::uint64_t extent_bytes = be32(extent + 4) * block;
    if (extent_bytes == 0) return std::nullopt;
    if (at < extent_bytes) return volume.at + be32(extent) * block + at;
    at -= extent_bytes;
  }
  return std::nullopt;
}

/// The volume name: the key of the first record of the catalog's first leaf node, which is
/// the root folder's own record (its parent id 1); empty where the catalog says otherwise.
std::string hfsplus_label(partition_bytes& disk, const hfsplus_volume& volume,
                          std::uint64_t block) {
  const std::optional<std::uint64_t> header_at = catalog_place(volume, block, 0);
  if (!header_at) return "";
  const std::vector<unsigned char> header = disk.get(*header_at, HFS_HEADER_BYTES);
  if (header.empty()) return "";
  const std::size_t node_size = be16(header.data() + NODE_SIZE_AT);
  if (node_size < SMALLEST_NODE || node_size > LARGEST_NODE ||
      be32(header.data() + LEAF_RECORDS_AT) == 0) {
    return "";
  }
  const std::optional<std::uint64_t> leaf_at =
      catalog_place(volume, block, std::uint64_t{be32(header.data() + FIRST_LEAF_AT)} * node_size);
  if (!leaf_at) return "";
  const std::vector<unsigned char> leaf = disk.get(*leaf_at, SMALLEST_NODE);
  if (leaf.empty() || leaf[NODE_KIND_AT] != LEAF_NODE || be16(leaf.data() + NODE_RECORDS_AT) == 0 ||
      be32(leaf.data() + KEY_PARENT_AT) != ROOT_PARENT_ID) {
    return "";
  }
  const std::size_t units = be16(leaf.data() + KEY_NAME_LENGTH_AT);
  if (units > NAME_UNITS) return "";
  std::vector<unsigned char> little(2 * units);
  for (std::size_t i = 0; i < units; ++i) {
    little[2 * i] = leaf[KEY_NAME_AT + 2 * i + 1];
    little[2 * i + 1] = leaf[KEY_NAME_AT + 2 * i];
  }
  return utf8_of_utf16le(little.data(), units);
}

/// The volume id hashed into a version 3 (MD5, name-based) UUID; none for an id of zeros.
std::string hfsplus_uuid(const hfsplus_volume& volume) {
  const unsigned char* id = volume.header.data() + HFS_VOLUME_ID_AT;
  std::vector<unsigned char> name(HFS_UUID_NAMESPACE.begin(), HFS_UUID_NAMESPACE.end());
  name.insert(name.end(), id, id + HFS_VOLUME_ID_BYTES);
  if (std::all_of(id, id + HFS_VOLUME_ID_BYTES, [](unsigned char b) { return b == 0; })) return "";
  const md5_digest digest = md5(name.data(), name.size());
  std::vector<unsigned char> uuid(digest.begin(), digest.end());
  uuid[6] = static_cast<unsigned char>(0x30U | (uuid[6] & 0x0FU));
  uuid[8] = static_cast<unsigned char>(0x80U | (uuid[8] & 0x3FU));
  return uuid_at(uuid, 0);
}

filesystem_found probe_hfsplus(partition_bytes& disk, const std::vector<unsigned char>& head) {
  const hfsplus_volume volume = find_volume(disk, head);
  if (volume.header.empty()) return {};
  const std::uint32_t block = be32(volume.header.data() + HFS_BLOCK_SIZE_AT);
  if (block < 512 || (block & (block - 1)) != 0) return {};
  return identified(filesystem::hfsplus, hfsplus_label(disk, volume, block), hfsplus_uuid(volume));
}

filesystem_found probe_apfs(partition_bytes& /*disk*/, const std::vector<unsigned char>& head) {
  if (!has_magic(head, APFS_MAGICS) || head.size() < APFS_UUID_AT + 16) return {};
  const unsigned char* b = head.data();
  if (le16(b + 24) != APFS_CONTAINER || le16(b + 28) != 0 || le16(b + 30) != 0 ||
      le32(b + 36) != APFS_BLOCK_SIZE) {
    return {};
  }
  return identified(filesystem::apfs, "", uuid_at(head, APFS_UUID_AT));
}

}  // namespace

const filesystem_format hfsplus_format{probe_hfsplus};
const filesystem_format apfs_format{probe_apfs};
