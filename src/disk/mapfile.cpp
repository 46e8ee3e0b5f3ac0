/*
 * Parses mapfile text line by line into a rescue_map, writes such a map back as text, and answers
 * whether a byte range lies in finished blocks. The line readers peel fields off a view of the
 * caller's text with take_field and return a message, empty for a sound line, to which
 * read_mapfile adds the line number. Blocks are accepted only in order and without gaps, and
 * sectors_rescued relies on that order for its binary search and its walk.
 */
#include "disk/mapfile.h"

#include <algorithm>
#include <array>
#include <limits>

namespace {

// The carriage return counts as a blank, so lines that end in CR LF parse like those that end in
// LF alone.
constexpr std::string_view BLANKS = " \t\r";
constexpr std::string_view PHASES = "?*/-FGR+";
constexpr std::string_view STATUSES = "?*/-+";

/// The next blank-separated field of `line`, taken off it; empty at the line's end.
std::string_view take_field(std::string_view& line) {
  const std::size_t start = line.find_first_not_of(BLANKS);
  if (start == std::string_view::npos) {
    line = {};
    return {};
  }
  line.remove_prefix(start);
  // A field that runs to the line's end gives npos here; min turns it into the size, which keeps
  // remove_prefix in bounds.
  const std::size_t end = std::min(line.find_first_of(BLANKS), line.size());
  const std::string_view field = line.substr(0, end);
  line.remove_prefix(end);
  return field;
}

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // Above every base in use, so parse_number's digit >= base test refuses the character.
  return 99;
}

/// A number as ddrescue writes and reads them: 0x hexadecimal, 0-led octal, else decimal.
std::optional<std::uint64_t> parse_number(std::string_view text) {
  unsigned base = 10;
  // A bare "0x" falls through to the octal branch, where its x is refused; a lone "0" stays
  // decimal.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  } else if (text.size() > 1 && text[0] == '0') {
    base = 8;
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 0;
  for (const char c : text) {
    const auto digit = static_cast<unsigned>(digit_value(c));
    // Tested before the multiplication, so value never wraps: in decimal, 18446744073709551615
    // passes and 18446744073709551616 is refused.
    if (digit >= base || value > (MAX - digit) / base) return std::nullopt;
    value = value * base + digit;
  }
  return value;
}

struct line_reading {
  std::string_view what;  ///< empty: the line is sound
};

line_reading read_status_line(std::string_view line, rescue_map& map) {
  const std::optional<std::uint64_t> pos = parse_number(take_field(line));
  const std::string_view phase = take_field(line);
  const std::string_view pass = take_field(line);
  if (!pos) return {"the current position is not a number"};
  if (phase.size() != 1 || PHASES.find(phase[0]) == std::string_view::npos) {
    return {"unknown phase in the status line"};
  }
  if (!pass.empty() && !parse_number(pass)) return {"the pass is not a number"};
  if (!take_field(line).empty()) return {"more than three fields in the status line"};
  // The map changes only once all fields have passed; the pass number is checked but not kept.
  map.current_pos = *pos;
  map.phase = phase[0];
  return {};
}

line_reading read_block_line(std::string_view line, rescue_map& map) {
  const std::optional<std::uint64_t> pos = parse_number(take_field(line));
  const std::optional<std::uint64_t> size = parse_number(take_field(line));
  const std::string_view status = take_field(line);
  if (!pos || !size) return {"not a number"};
  if (status.size() != 1 || STATUSES.find(status[0]) == std::string_view::npos) {
    return {"unknown status"};
  }
  if (!take_field(line).empty()) return {"more than three fields in a block line"};
  if (*size == 0) return {"a block of size 0"};
  // Subtracting from the limit avoids a sum that could wrap. A block may end at exactly 2^63, and
  // the sums below stay in range.
  if (*pos >= MAP_POSITION_LIMIT || *size > MAP_POSITION_LIMIT - *pos) {
    return {"a block past 2^63"};
  }
  // The first block may start anywhere. After one at 0 of size 0x200 the next must start at 0x200:
  // 0x100 overlaps, 0x300 leaves a gap.
  if (!map.blocks.empty()) {
    const map_block& before = map.blocks.back();
    if (*pos < before.pos) return {"blocks are not in order"};
    if (*pos < before.pos + before.size) return {"blocks overlap"};
    if (*pos > before.pos + before.size) return {"blocks are not contiguous"};
  }
  map.blocks.push_back({*pos, *size, static_cast<map_status>(status[0])});
  return {};
}

bool is_comment_or_blank(std::string_view line) {
  const std::size_t start = line.find_first_not_of(BLANKS);
  return start == std::string_view::npos || line[start] == '#';
}

}  // namespace

map_reading read_mapfile(std::string_view text) {
  rescue_map map;
  bool status_seen = false;
  std::uint64_t number = 0;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    // Counted before comments and blank lines are skipped, so a reported number matches the line
    // in the text.
    ++number;
    if (is_comment_or_blank(line)) continue;
    const line_reading read =
        status_seen ? read_block_line(line, map) : read_status_line(line, map);
    if (!read.what.empty()) return {std::nullopt, number, read.what};
    status_seen = true;
  }
  if (!status_seen) return {std::nullopt, number + 1, "no status line"};
  return {std::move(map), 0, {}};
}

namespace {

// Division yields the lowest digit first, so the digits are stored and then written backwards. The
// width is a minimum: 0x1F at width 8 becomes 0x0000001F, and a longer value keeps all its digits.
void put_hex(std::string& out, std::uint64_t value, int width) {
  std::array<char, 16> digits{};
  int n = 0;
  do {
    digits[static_cast<std::size_t>(n++)] = "0123456789ABCDEF"[value % 16];
    value /= 16;
  } while (value != 0);
  out += "0x";
  for (int i = n; i < width; ++i) out += '0';
  while (n > 0) out += digits[static_cast<std::size_t>(--n)];
}

}  // namespace

std::string write_mapfile(const rescue_map& map, const std::vector<std::string>& comments) {
  std::string out;
  for (const std::string& comment : comments) out += comment + '\n';
  out += "# current_pos  current_status  current_pass\n";
  put_hex(out, map.current_pos, 8);
  out += "     ";
  out += map.phase;
  out += "               1\n";
  out += "#      pos        size  status\n";
  for (const map_block& block : map.blocks) {
    put_hex(out, block.pos, 8);
    out += "  ";
    put_hex(out, block.size, 8);
    out += "  ";
    out += static_cast<char>(block.status);
    out += '\n';
  }
  return out;
}

bool written_by_this_program(std::string_view text) {
  return text.starts_with(MAPFILE_SIGNATURE);
}

bool sectors_rescued(const rescue_map& map, std::uint64_t offset, std::uint64_t size,
                     std::uint32_t sector_size, std::uint64_t end) {
  // An empty range touches no sector, and its last byte, offset + size - 1, would not exist.
  if (size == 0) return true;
  const std::uint64_t from = offset / sector_size * sector_size;
  const std::uint64_t last = offset + size - 1;
  const std::uint64_t sector_end = (last / sector_size + 1) * sector_size;
  // With 512-byte sectors, offset 700 and size 100 widen to 512 up to 1024; an `end` of 900 cuts
  // that to 900. The max keeps the bytes asked for in the check even where they lie past `end`.
  const std::uint64_t to = std::max(std::min(sector_end, end), offset + size);
  const std::vector<map_block>& blocks = map.blocks;
  // The block that holds `from`: the last one that starts at or before it.
  auto block = std::upper_bound(blocks.begin(), blocks.end(), from,
                                [](std::uint64_t at, const map_block& b) { return at < b.pos; });
  if (block == blocks.begin()) return false;
  --block;
  // Each finished block moves `at` to its own end; a gap, another status or the end of the list
  // before `to` means not rescued.
  for (std::uint64_t at = from; at < to; ++block) {
    if (block == blocks.end() || block->pos > at || block->status != map_status::finished) {
      return false;
    }
    at = block->pos + block->size;
  }
  return true;
}
