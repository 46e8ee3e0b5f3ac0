// Hand-built disk images for the partition table and filesystem tests: bytes in memory, a
// reader over them that counts and checks every read, and builders for MBR, EBR and GPT
// structures.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "disk/crc32.h"
#include "disk/disk_bytes.h"

struct disk_image {
  std::vector<unsigned char> bytes;
  std::size_t reads = 0;
  bool read_outside = false;                  ///< a read asked for bytes past the image
  std::uint64_t failing_offset = UINT64_MAX;  ///< a read that touches this byte fails

  explicit disk_image(std::size_t size) : bytes(size) {}

  read_bytes reader() {
    return [this](std::uint64_t offset, unsigned char* out, std::size_t size) {
      ++reads;
      if (offset > bytes.size() || size > bytes.size() - offset) {
        read_outside = true;
        return false;
      }
      if (failing_offset >= offset && failing_offset - offset < size) return false;
      std::memcpy(out, bytes.data() + offset, size);
      return true;
    };
  }

  void put16(std::size_t at, std::uint16_t v) {
    bytes[at] = static_cast<unsigned char>(v);
    bytes[at + 1] = static_cast<unsigned char>(v >> 8);
  }
  void put32(std::size_t at, std::uint32_t v) {
    put16(at, static_cast<std::uint16_t>(v));
    put16(at + 2, static_cast<std::uint16_t>(v >> 16));
  }
  void put64(std::size_t at, std::uint64_t v) {
    put32(at, static_cast<std::uint32_t>(v));
    put32(at + 4, static_cast<std::uint32_t>(v >> 32));
  }
  void text(std::size_t at, const std::string& s) {
    std::memcpy(bytes.data() + at, s.data(), s.size());
  }

  /// MBR or EBR entry `index` of the sector at byte `sector`, and its boot signature.
  void mbr_entry(std::size_t sector, int index, std::uint8_t type, std::uint32_t start,
                 std::uint32_t count, std::uint8_t boot = 0) {
    const std::size_t e = sector + 446 + 16 * static_cast<std::size_t>(index);
    bytes[e] = boot;
    bytes[e + 4] = type;
    put32(e + 8, start);
    put32(e + 12, count);
    boot_signature(sector);
  }
  void boot_signature(std::size_t sector) {
    bytes[sector + 510] = 0x55;
    bytes[sector + 511] = 0xAA;
  }
};

inline constexpr std::size_t GPT_ENTRY_BYTES = 128;

/// One GPT entry to write.
struct gpt_entry_spec {
  std::uint32_t index;  ///< from 0
  std::string type;     ///< 16 bytes as stored
  std::uint64_t first;
  std::uint64_t last;
  std::u16string name;
};

/// A GPT header at `header_lba` (sectors of `sector`) with `count` entries of 128 bytes at
/// `entries_lba`, CRCs right.
inline void write_gpt(disk_image& image, std::size_t sector, std::uint64_t header_lba,
                      std::uint64_t entries_lba, std::uint32_t count,
                      const std::vector<gpt_entry_spec>& entries) {
  const std::size_t table = entries_lba * sector;
  for (const gpt_entry_spec& e : entries) {
    const std::size_t at = table + GPT_ENTRY_BYTES * e.index;
    image.text(at, e.type);
    image.put64(at + 32, e.first);
    image.put64(at + 40, e.last);
    for (std::size_t i = 0; i < e.name.size(); ++i) image.put16(at + 56 + 2 * i, e.name[i]);
  }
  const std::size_t h = header_lba * sector;
  image.text(h, "EFI PART");
  image.put32(h + 8, 0x00010000);
  image.put32(h + 12, 92);
  image.put32(h + 16, 0);
  image.put64(h + 24, header_lba);
  image.put64(h + 72, entries_lba);
  image.put32(h + 80, count);
  image.put32(h + 84, 128);
  image.put32(h + 88, crc32(image.bytes.data() + table, 128 * static_cast<std::size_t>(count)));
  image.put32(h + 16, crc32(image.bytes.data() + h, 92));
}

/// The type GUID of a Linux filesystem, as stored.
inline const std::string LINUX_FS_GUID(
    "\xAF\x3D\xC6\x0F\x83\x84\x72\x47\x8E\x79\x3D\x69\xD8\x47\x7D\xE4", 16);
