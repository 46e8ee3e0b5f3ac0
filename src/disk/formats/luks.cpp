// LUKS: an encrypted volume's header at its start, with its UUID (as text) and, in version 2,
// its label. Version 2 keeps a second header at one of the offsets it allows: where the first
// is damaged, the volume is found through that one, as blkid finds it.
#include <vector>

#include "disk/formats/format_probe.h"

namespace {

constexpr magic LUKS_MAGICS[] = {{0, "LUKS\xba\xbe"}};
constexpr std::size_t VERSION_AT = 6;
constexpr std::size_t LABEL_AT = 24;  // version 2
constexpr std::size_t LABEL_SIZE = 48;
constexpr std::size_t UUID_AT = 168;
constexpr std::size_t UUID_SIZE = 40;

constexpr std::size_t HEADER_OFFSET_AT = 256;  // version 2: where the header says it is
constexpr std::string_view SECONDARY_MAGIC{"SKUL\xba\xbe", 6};
constexpr std::uint64_t SECONDARY_AT[] = {0x4000,  0x8000,   0x10000,  0x20000, 0x40000,
                                          0x80000, 0x100000, 0x200000, 0x400000};

unsigned version_of(const std::vector<unsigned char>& header) {
  return header[VERSION_AT] * 256U + header[VERSION_AT + 1];
}

/// A version 2 header names its own offset; one that names another is not this one.
bool at_own_offset(const std::vector<unsigned char>& header, std::uint64_t offset) {
  std::uint64_t named = 0;
  for (std::size_t i = 0; i < 8; ++i) named = named << 8U | header[HEADER_OFFSET_AT + i];
  return named == offset;
}

filesystem_found luks_found(const std::vector<unsigned char>& header) {
  std::string label = version_of(header) == 2 ? label_at(header, LABEL_AT, LABEL_SIZE) : "";
  return identified(filesystem::luks, std::move(label), label_at(header, UUID_AT, UUID_SIZE));
}

filesystem_found probe_luks(partition_bytes& disk, const std::vector<unsigned char>& head) {
  if (has_magic(head, LUKS_MAGICS) && head.size() >= HEADER_OFFSET_AT + 8 &&
      (version_of(head) != 2 || at_own_offset(head, 0))) {
    return luks_found(head);
  }
  for (const std::uint64_t offset : SECONDARY_AT) {
    const std::vector<unsigned char> header = disk.get(offset, HEADER_OFFSET_AT + 8);
    if (has(header, 0, SECONDARY_MAGIC) && version_of(header) == 2 &&
        at_own_offset(header, offset)) {
      return luks_found(header);
    }
  }
  return {};
}

}  // namespace

const filesystem_format luks_format{probe_luks};
