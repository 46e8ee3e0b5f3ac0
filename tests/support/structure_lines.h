// What the unit tests of a format's structures share: the structures its hook finds on an
// image, as lines to compare whole, and lists of lines joined.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "disk/formats/format_probe.h"
#include "support/disk_image.h"

inline constexpr std::size_t SECTOR = 512;

/// One structure's failed checks ("! check"), then its fields ("first-last name: value").
inline std::vector<std::string> lines_of(const structure_fields& s) {
  std::vector<std::string> lines;
  std::transform(s.failed_checks.begin(), s.failed_checks.end(), std::back_inserter(lines),
                 [](const std::string& check) { return "! " + check; });
  std::transform(s.fields.begin(), s.fields.end(), std::back_inserter(lines),
                 [](const field_line& f) {
                   return std::to_string(f.first) + "-" + std::to_string(f.last) + " " + f.name +
                          ": " + f.value;
                 });
  return lines;
}

/// Each structure the format's hook finds as lines: its title and place, its failed checks,
/// then its fields.
inline std::vector<std::string> structures(const filesystem_format& format, disk_image& image,
                                           const field_context& context) {
  const read_bytes read = image.reader();
  partition_bytes disk{read, image.bytes.size()};
  const std::vector<unsigned char> head(
      image.bytes.begin(),
      image.bytes.begin() + static_cast<std::ptrdiff_t>(std::min(image.bytes.size(), HEAD_BYTES)));
  std::vector<structure_fields> found;
  format.structures(disk, head, context, found);
  std::vector<std::string> lines;
  for (const structure_fields& s : found) {
    lines.push_back(s.title + " at " + std::to_string(s.at) + " (" + std::to_string(s.size) + ")");
    const std::vector<std::string> own = lines_of(s);
    lines.insert(lines.end(), own.begin(), own.end());
  }
  EXPECT_FALSE(image.read_outside);
  return lines;
}

inline void expect_lines(const std::vector<std::string>& got,
                         const std::vector<std::string>& want) {
  EXPECT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < std::max(got.size(), want.size()); ++i)
    EXPECT_EQ(i < got.size() ? got[i] : "(none)", i < want.size() ? want[i] : "(none)") << i;
}

inline std::vector<std::string> joined(const std::vector<std::vector<std::string>>& parts) {
  std::vector<std::string> all;
  for (const std::vector<std::string>& part : parts)
    all.insert(all.end(), part.begin(), part.end());
  return all;
}
