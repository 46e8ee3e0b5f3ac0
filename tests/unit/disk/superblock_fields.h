// What the superblock field tests share: the structures a hand-built image holds, and one field
// of one as the page writes it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "disk/filesystem_signature.h"
#include "disk/formats/structure_fields.h"
#include "support/disk_image.h"

/// Every format's structures in `image`, listed in sectors of 512 bytes.
inline std::vector<structure_fields> structures_of(disk_image& image) {
  std::vector<structure_fields> found;
  filesystem_structures(image.reader(), image.bytes.size(), field_context{0, 512, 512}, found);
  return found;
}

/// "004-007  block count: 8192 (0x2000)", the field `name` of `structure` (bytes counted from
/// the structure's start); "absent" without one.
inline std::string field_text(const structure_fields& structure, const std::string& name) {
  for (const field_line& line : structure.fields) {
    if (line.name != name) continue;
    char range[32];
    std::snprintf(range, sizeof range, "%03x-%03x  ", line.first, line.last);
    return range + line.name + ": " + line.value;
  }
  return "absent";
}

/// "0x0000abcd", as the checksums are shown.
inline std::string hex8(std::uint32_t n) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", n);
  return text;
}

/// Where each structure starts and what it is called.
struct placed {
  std::uint64_t at;
  std::string title;
  bool operator==(const placed&) const = default;
};

inline std::vector<placed> places_of(const std::vector<structure_fields>& found) {
  std::vector<placed> places;
  places.reserve(found.size());
  std::transform(found.begin(), found.end(), std::back_inserter(places),
                 [](const structure_fields& s) {
                   return placed{s.at, s.title};
                 });
  return places;
}

inline void put_be16(disk_image& image, std::size_t at, std::uint16_t v) {
  image.bytes[at] = static_cast<unsigned char>(v >> 8U);
  image.bytes[at + 1] = static_cast<unsigned char>(v);
}
inline void put_be32(disk_image& image, std::size_t at, std::uint32_t v) {
  put_be16(image, at, static_cast<std::uint16_t>(v >> 16U));
  put_be16(image, at + 2, static_cast<std::uint16_t>(v));
}
inline void put_be64(disk_image& image, std::size_t at, std::uint64_t v) {
  put_be32(image, at, static_cast<std::uint32_t>(v >> 32U));
  put_be32(image, at + 4, static_cast<std::uint32_t>(v));
}
