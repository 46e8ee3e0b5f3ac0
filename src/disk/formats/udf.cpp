// UDF: a volume recognition sequence at 32 KiB naming NSR02 or NSR03, an anchor at block 256,
// and the volume descriptors it points to. The block size is not written down: each size UDF
// allows is tried, its descriptors 2048 bytes apart or a block apart when blocks are larger.
// The label is the logical volume's identifier alone, as blkid reads it; the identifier blkid
// gives comes from the volume set identifier. A UDF bridge disc holds an ISO 9660 descriptor
// too, and is UDF.
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "disk/formats/format_probe.h"

namespace {

constexpr std::uint64_t RECOGNITION_AT = 32768;
constexpr std::uint32_t RECOGNITION_BYTES = 2048;
constexpr int RECOGNITION_LIMIT = 64;
constexpr magic UDF_MAGICS[] = {{1, "NSR02"}, {1, "NSR03"}};
constexpr std::uint64_t ANCHOR_BLOCK = 256;
constexpr std::uint32_t BLOCK_SIZES[] = {512, 1024, 2048, 4096};
constexpr std::uint16_t TAG_PRIMARY = 1;
constexpr std::uint16_t TAG_ANCHOR = 2;
constexpr std::uint16_t TAG_LOGICAL = 6;
constexpr std::uint16_t TAG_TERMINATOR = 8;
constexpr std::uint32_t DESCRIPTOR_LIMIT = 64;

/// A dstring of `size` bytes at `at`: its compression id (8 or 16) first, its length last.
std::string dstring(const std::vector<unsigned char>& d, std::size_t at, std::size_t size) {
  const std::size_t used = d[at + size - 1];
  if (used < 2 || used > size - 1) return "";
  const unsigned char* text = d.data() + at + 1;
  const std::size_t bytes = used - 1;
  if (d[at] == 8) {
    std::vector<unsigned char> units;
    for (std::size_t i = 0; i < bytes; ++i) {
      units.push_back(text[i]);
      units.push_back(0);
    }
    return utf8_of_utf16le(units.data(), bytes);
  }
  if (d[at] != 16) return "";
  std::vector<unsigned char> little;
  for (std::size_t i = 0; i + 1 < bytes; i += 2) {
    little.push_back(text[i + 1]);
    little.push_back(text[i]);
  }
  return utf8_of_utf16le(little.data(), little.size() / 2);
}

/// blkid's identifier from the volume set identifier's first 16 characters: those that are
/// hex digits kept (in lower case), the rest of the 16 written as hex bytes.
std::string volume_set_uuid(const std::string& set) {
  if (set.size() < 8) return "";
  std::string bytes = set.substr(0, 16);
  bytes.resize(16, '\0');
  std::size_t hex = 16;
  for (std::size_t i = 0; i < 16; ++i) {
    if (!std::isxdigit(static_cast<unsigned char>(bytes[i]))) {
      hex = i;
      break;
    }
  }
  const auto lower = [](char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  };
  std::string uuid;
  const auto hex_byte = [&uuid](char c) {
    uuid += hex_upper(static_cast<unsigned char>(c), 2);
    uuid.back() = static_cast<char>(std::tolower(static_cast<unsigned char>(uuid.back())));
    uuid[uuid.size() - 2] =
        static_cast<char>(std::tolower(static_cast<unsigned char>(uuid[uuid.size() - 2])));
  };
  if (hex < 8) {
    for (std::size_t i = 0; i < 8; ++i) hex_byte(bytes[i]);
  } else if (hex < 16) {
    for (std::size_t i = 0; i < 8; ++i) uuid += lower(bytes[i]);
    for (std::size_t i = 8; i < 12; ++i) hex_byte(bytes[i]);
  } else {
    for (std::size_t i = 0; i < 16; ++i) uuid += lower(bytes[i]);
  }
  return uuid;
}

/// Whether the recognition sequence, its descriptors `step` bytes apart, names NSR02 or NSR03.
bool recognised(partition_bytes& disk, std::uint32_t step) {
  for (int i = 0; i < RECOGNITION_LIMIT; ++i) {
    const std::vector<unsigned char> d =
        disk.get(RECOGNITION_AT + static_cast<std::uint64_t>(i) * step, 8);
    if (d.empty() || d[1] == 0) return false;  // past the sequence
    if (has_magic(d, UDF_MAGICS)) return true;
  }
  return false;
}

filesystem_found probe_udf(partition_bytes& disk, const std::vector<unsigned char>& /*head*/) {
  for (const std::uint32_t block : BLOCK_SIZES) {
    if (!recognised(disk, std::max(block, RECOGNITION_BYTES))) continue;
    const std::vector<unsigned char> anchor = disk.get(ANCHOR_BLOCK * block, 512);
    if (anchor.empty() || le16(anchor.data()) != TAG_ANCHOR ||
        le32(anchor.data() + 12) != ANCHOR_BLOCK) {
      continue;
    }
    const std::uint32_t count = std::min(le32(anchor.data() + 16) / block, DESCRIPTOR_LIMIT);
    const std::uint64_t first = le32(anchor.data() + 20);
    std::string logical;
    std::string set;
    bool primary_seen = false;
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::vector<unsigned char> d = disk.get((first + i) * block, 512);
      if (d.empty() || le16(d.data()) == TAG_TERMINATOR) break;
      if (le16(d.data()) == TAG_PRIMARY && !primary_seen) {
        primary_seen = true;
        set = dstring(d, 72, 128);
      }
      if (le16(d.data()) == TAG_LOGICAL && logical.empty()) logical = dstring(d, 84, 128);
    }
    std::string label = without_trailing_spaces(logical);
    return identified(filesystem::udf, std::move(label), volume_set_uuid(set));
  }
  return {};
}

}  // namespace

const filesystem_format udf_format{probe_udf};
