// The structures a format's hook finds in a hand-built image, as text the field tests compare
// byte for byte, and the helpers they share.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "disk/filesystem_signature.h"
#include "disk/formats/format_probe.h"
#include "support/disk_image.h"

/// The structures `format` finds in `image`, as text: "@AT TITLE", then " ! CHECK" and
/// " FIRST-LAST NAME: VALUE" lines.
inline std::string structures_text(const filesystem_format& format, disk_image& image,
                                   std::uint64_t partition_at = 0) {
  const read_bytes read = image.reader();
  partition_bytes disk{read, image.bytes.size()};
  const std::vector<unsigned char> head(
      image.bytes.begin(),
      image.bytes.begin() + static_cast<std::ptrdiff_t>(std::min(image.bytes.size(), HEAD_BYTES)));
  const field_context context{partition_at, 512, 512};
  std::vector<structure_fields> found;
  format.structures(disk, head, context, found);
  std::string text;
  for (const structure_fields& s : found) {
    text += '@';
    text += std::to_string(s.at);
    text += ' ';
    text += std::to_string(s.size);
    text += ' ';
    text += s.title;
    text += '\n';
    for (const std::string& check : s.failed_checks) text += " ! " + check + "\n";
    for (const field_line& line : s.fields) {
      char range[32];
      std::snprintf(range, sizeof range, " %03x-%03x ", line.first, line.last);
      text += range + line.name + ": " + line.value + "\n";
    }
  }
  return text;
}

/// The value of field `name` in `text` (the first such field line); empty where there is none.
inline std::string field_of(const std::string& text, const std::string& name) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    // " 1be-1cd NAME: VALUE"; titles start with '@', checks with " !".
    const std::size_t space = line.find(' ', 1);
    if (line.rfind(" !", 0) == 0 || line.rfind('@', 0) == 0 || space == std::string::npos) continue;
    const std::size_t name_at = space + 1;
    if (line.compare(name_at, name.size() + 2, name + ": ") == 0)
      return line.substr(name_at + name.size() + 2);
  }
  return "";
}

inline filesystem_found identify(disk_image& image) {
  return identify_filesystem(image.reader(), image.bytes.size());
}

/// The text of each structure structures_text found, one string each.
inline std::vector<std::string> blocks_of(const std::string& text) {
  std::vector<std::string> blocks;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t next = text.find("\n@", at);
    const std::size_t end = next == std::string::npos ? text.size() : next + 1;
    blocks.push_back(text.substr(at, end - at));
    at = end;
  }
  return blocks;
}

struct expected_field {
  std::size_t block;
  std::string name;
  std::string value;
};

inline void expect_fields(const std::string& text, std::span<const expected_field> fields) {
  const std::vector<std::string> blocks = blocks_of(text);
  for (const expected_field& f : fields) {
    ASSERT_LT(f.block, blocks.size()) << f.name;
    EXPECT_EQ(field_of(blocks[f.block], f.name), f.value) << f.block << " " << f.name;
  }
}

inline std::string hex_of(const std::array<unsigned char, 32>& digest) {
  std::string text;
  char two[3];
  for (const unsigned char b : digest) {
    std::snprintf(two, sizeof two, "%02x", b);
    text += two;
  }
  return text;
}
