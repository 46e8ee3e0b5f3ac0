// Linux RAID (md) members: a version 0.90 superblock in the last 64 KiB-aligned 64 KiB, or a
// version 1.x one at the start (1.1), at 4 KiB (1.2) or near the end (1.0). Each is checked by
// its own sums before it names anything; the array's UUID and (1.x) its name are given.
#include <vector>

#include "disk/formats/format_probe.h"

namespace {

/// MD_SB_MAGIC, 0xa92b4efc little-endian, at each superblock's start.
constexpr std::string_view MD_MAGIC = "\xfc\x4e\x2b\xa9";
constexpr std::size_t V1_BYTES = 256;
constexpr std::uint32_t V1_MAX_DEVICES = 1920;
constexpr std::size_t V090_BYTES = 4096;
constexpr std::uint64_t V090_ALIGN = 65536;
constexpr std::size_t V090_CHECKSUM_WORD = 38;

/// The 32-bit sum md keeps: little-endian words added in 64 bits, the carry folded back in.
std::uint32_t folded_sum(const std::vector<unsigned char>& bytes, std::size_t skip_at) {
  std::uint64_t sum = 0;
  std::size_t i = 0;
  for (; i + 4 <= bytes.size(); i += 4) {
    if (i != skip_at) sum += le32(bytes.data() + i);
  }
  if (bytes.size() - i == 2) sum += le16(bytes.data() + i);
  return static_cast<std::uint32_t>((sum & 0xFFFFFFFFU) + (sum >> 32U));
}

/// A 1.x superblock at `at`: its magic, version 1, its own place and its checksum.
filesystem_found version1(partition_bytes& disk, std::uint64_t at) {
  const std::vector<unsigned char> head = disk.get(at, V1_BYTES);
  if (!has(head, 0, MD_MAGIC) || le32(head.data() + 4) != 1 ||
      le64(head.data() + 144) != at / 512) {
    return {};
  }
  const std::uint32_t devices = le32(head.data() + 220);
  if (devices > V1_MAX_DEVICES) return {};
  const std::vector<unsigned char> whole = disk.get(at, V1_BYTES + 2 * std::size_t{devices});
  if (whole.empty() || folded_sum(whole, 216) != le32(whole.data() + 216)) return {};
  return identified(filesystem::md, label_at(whole, 32, 32), uuid_at(whole, 16));
}

/// A 0.90 superblock: its magic, version 0.90 and its checksum; the UUID is set_uuid0 and then
/// set_uuid1 to 3.
filesystem_found version090(partition_bytes& disk) {
  if (disk.length < 2 * V090_ALIGN) return {};
  const std::uint64_t at = (disk.length & ~(V090_ALIGN - 1)) - V090_ALIGN;
  const std::vector<unsigned char> sb = disk.get(at, V090_BYTES);
  if (!has(sb, 0, MD_MAGIC) || le32(sb.data() + 4) != 0 || le32(sb.data() + 8) != 90 ||
      folded_sum(sb, 4 * V090_CHECKSUM_WORD) != le32(sb.data() + 4 * V090_CHECKSUM_WORD)) {
    return {};
  }
  // Each of the four words is written as its number, most significant byte first.
  std::vector<unsigned char> uuid(16);
  constexpr std::size_t WORDS[] = {5, 13, 14, 15};
  for (std::size_t w = 0; w < 4; ++w) {
    const std::uint32_t value = le32(sb.data() + 4 * WORDS[w]);
    uuid[4 * w] = static_cast<unsigned char>(value >> 24U);
    uuid[4 * w + 1] = static_cast<unsigned char>(value >> 16U);
    uuid[4 * w + 2] = static_cast<unsigned char>(value >> 8U);
    uuid[4 * w + 3] = static_cast<unsigned char>(value);
  }
  return identified(filesystem::md, "", uuid_at(uuid, 0));
}

filesystem_found probe_md(partition_bytes& disk, const std::vector<unsigned char>& /*head*/) {
  // The superblocks at the end are read apart: a failing disk's last sectors that cannot be
  // read hide no more than an md superblock, and leave what starts the partition to be read.
  partition_bytes end{disk.read, disk.length};
  if (filesystem_found found = version090(end); found.kind != filesystem::none) return found;
  for (const std::uint64_t at : {0, 4096}) {
    if (filesystem_found found = version1(disk, at); found.kind != filesystem::none) return found;
  }
  // 1.0 sits 8 KiB from the end, on a 4 KiB boundary.
  if (disk.length < 12288) return {};
  return version1(end, (disk.length - 8192) & ~std::uint64_t{4095});
}

}  // namespace

const filesystem_format md_format{probe_md};
