// The mapfile of a rescue, in the format GNU ddrescue reads and writes: comment lines ("#"),
// one status line (the current position, the phase's character, an optional pass number), then
// one line per block, "pos size status", in order and without gaps. Numbers are decimal, 0x
// hexadecimal or 0-led octal; a block's status is '?' non-tried, '*' non-trimmed, '/'
// non-scraped, '-' bad sector or '+' finished. Reading and writing are pure: text in, blocks
// out, and back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class map_status : char {
  non_tried = '?',
  non_trimmed = '*',
  non_scraped = '/',
  bad_sector = '-',
  finished = '+'
};

struct map_block {
  std::uint64_t pos;
  std::uint64_t size;
  map_status status;
};

struct rescue_map {
  std::uint64_t current_pos = 0;
  char phase = '+';  ///< the status line's character: '+' finished, '?' copying, ...
  std::vector<map_block> blocks;
};

/// Blocks end at most here: the positions of a 64-bit signed offset.
inline constexpr std::uint64_t MAP_POSITION_LIMIT = std::uint64_t{1} << 63;

/// What reading a mapfile gave: the map, or the line at fault and what is wrong with it.
struct map_reading {
  std::optional<rescue_map> map;
  std::uint64_t line = 0;  ///< 1 for the first line
  std::string_view what;   ///< "blocks are not contiguous", ...
};

/// Reads a whole mapfile.
map_reading read_mapfile(std::string_view text);

/// The mapfile text of `map`, after `comments` (each a line that starts with "# ").
std::string write_mapfile(const rescue_map& map, const std::vector<std::string>& comments);

/// True where every sector of `sector_size` bytes that the bytes [offset, offset + size) touch
/// lies wholly in finished blocks, leaving aside its bytes past `end` (the image's end): what a
/// reader of the rescued image may take as read.
bool sectors_rescued(const rescue_map& map, std::uint64_t offset, std::uint64_t size,
                     std::uint32_t sector_size, std::uint64_t end);

/// The first line of the comments this program writes: how it knows a mapfile it may replace.
inline constexpr std::string_view MAPFILE_SIGNATURE = "# Mapfile. Created by tulvo";

/// True where `text` begins with that line.
bool written_by_this_program(std::string_view text);
