// F2FS: its superblock at byte 1024, with the UUID and the label (UTF-16) in it.
#include <vector>

#include "disk/formats/format_probe.h"

namespace {

constexpr std::size_t SUPERBLOCK_AT = 1024;
/// F2FS_SUPER_MAGIC, 0xF2F52010 little-endian.
constexpr magic F2FS_MAGICS[] = {{SUPERBLOCK_AT, "\x10\x20\xf5\xf2"}};
constexpr std::size_t UUID_AT = SUPERBLOCK_AT + 108;
constexpr std::size_t LABEL_AT = SUPERBLOCK_AT + 124;
constexpr std::size_t LABEL_UNITS = 512;

filesystem_found probe_f2fs(partition_bytes& disk, const std::vector<unsigned char>& head) {
  if (!has_magic(head, F2FS_MAGICS) || head.size() < UUID_AT + 16) return {};
  // The label runs past the first 4 KiB only in a superblock that fills it.
  const std::vector<unsigned char> label = disk.get(LABEL_AT, LABEL_UNITS * 2);
  std::string text =
      label.empty() ? "" : without_trailing_spaces(utf8_of_utf16le(label.data(), LABEL_UNITS));
  return identified(filesystem::f2fs, std::move(text), uuid_at(head, UUID_AT));
}

}  // namespace

const filesystem_format f2fs_format{probe_f2fs};
