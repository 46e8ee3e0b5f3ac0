// ZFS, a pool member: four vdev labels of 256 KiB, two at the start and two at the end (in
// whole labels), each with the pool's XDR nvlist at 16 KiB and its uberblocks at 128 KiB. As
// blkid does, a device is a member when at least four uberblocks are found, the labels taken in
// order; the pool's name is the label, its GUID (in decimal) the UUID.
#include <array>
#include <vector>

#include "disk/formats/format_probe.h"
#include "disk/formats/zfs_nvlist.h"

namespace {

constexpr std::uint64_t KIB = 1024;
constexpr std::uint64_t LABEL_BYTES = 256 * KIB;
constexpr std::uint64_t NVLIST_AT = 16 * KIB;
constexpr std::size_t NVLIST_BYTES = 112 * KIB;
constexpr std::uint64_t UBERBLOCKS_AT = 128 * KIB;
constexpr std::size_t UBERBLOCKS_BYTES = 128 * KIB;
/// The smallest uberblock slot; larger sectors give larger slots, at multiples of it.
constexpr std::size_t UBERBLOCK_STEP = 1024;
constexpr int UBERBLOCKS_WANTED = 4;
/// ZFS makes no member smaller, and blkid looks at none.
constexpr std::uint64_t SMALLEST_MEMBER = 64 * KIB * KIB;
constexpr std::uint64_t UBERBLOCK_MAGIC = 0x00bab10c;
constexpr std::uint64_t SWAPPED_MAGIC = 0x0cb1ba0000000000;

/// The uberblocks in the label at `label`, of either byte order.
int uberblocks_in(partition_bytes& disk, std::uint64_t label) {
  const std::vector<unsigned char> slots = disk.get(label + UBERBLOCKS_AT, UBERBLOCKS_BYTES);
  int found = 0;
  for (std::size_t at = 0; at + 8 <= slots.size(); at += UBERBLOCK_STEP) {
    const std::uint64_t magic = le64(slots.data() + at);
    if (magic == UBERBLOCK_MAGIC || magic == SWAPPED_MAGIC) ++found;
  }
  return found;
}

filesystem_found probe_zfs(partition_bytes& disk, const std::vector<unsigned char>& /*head*/) {
  if (disk.length < SMALLEST_MEMBER) return {};
  const std::uint64_t end = disk.length - disk.length % LABEL_BYTES;
  const std::array<std::uint64_t, 4> labels = {0, LABEL_BYTES, end - 2 * LABEL_BYTES,
                                               end - LABEL_BYTES};
  int found = 0;
  for (const std::uint64_t label : labels) {
    found += uberblocks_in(disk, label);
    if (found < UBERBLOCKS_WANTED) continue;
    // The pool is named by the label in which the last uberblock needed was found.
    const std::vector<unsigned char> list = disk.get(label + NVLIST_AT, NVLIST_BYTES);
    const zfs_pool pool = zfs_pool_of(list.data(), list.size());
    return identified(filesystem::zfs, without_trailing_spaces(pool.name),
                      pool.guid == 0 ? "" : std::to_string(pool.guid));
  }
  return {};
}

}  // namespace

const filesystem_format zfs_format{probe_zfs};
