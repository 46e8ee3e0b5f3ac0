// Fuzzing of the mapfile reader and of the runs of unrescued sectors it gives a listing. The
// first byte chooses the sector size (512 << (byte % 8)); the rest is the mapfile's text. Whatever
// the text, the reader must not crash or read without bound; a map it takes has blocks in order,
// without gaps, none empty or past 2^63, and writes out to a text that reads back the same.
// Walked in sectors, the runs cover every sector once, each at least one long, and where the map
// is small each sector's status is the worst of its bytes' (looked at one byte at a time), and
// the partition readers take a sector as rescued exactly where its status is finished.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "disk/mapfile.h"
#include "list/rescue_mask.h"

namespace {

void check(bool condition, int line = __builtin_LINE()) {
  if (condition) return;
  std::fprintf(stderr, "mapfile fuzz: the check at line %d failed\n", line);
  std::abort();
}

/// Where the map's blocks end (0 for none).
std::uint64_t map_end(const rescue_map& map) {
  return map.blocks.empty() ? 0 : map.blocks.back().pos + map.blocks.back().size;
}

void check_blocks(const rescue_map& map) {
  for (std::size_t i = 0; i < map.blocks.size(); ++i) {
    const map_block& block = map.blocks[i];
    check(block.size > 0 && block.pos < MAP_POSITION_LIMIT &&
          block.size <= MAP_POSITION_LIMIT - block.pos);
    if (i > 0) check(block.pos == map.blocks[i - 1].pos + map.blocks[i - 1].size);
  }
}

void check_round_trip(const rescue_map& map) {
  const map_reading again = read_mapfile(write_mapfile(map, {std::string(MAPFILE_SIGNATURE)}));
  check(again.map.has_value());
  check(again.map->current_pos == map.current_pos && again.map->phase == map.phase);
  check(again.map->blocks.size() == map.blocks.size());
  for (std::size_t i = 0; i < map.blocks.size(); ++i) {
    check(again.map->blocks[i].pos == map.blocks[i].pos);
    check(again.map->blocks[i].size == map.blocks[i].size);
    check(again.map->blocks[i].status == map.blocks[i].status);
  }
}

/// The worst status of the bytes [from, to), one byte at a time.
int plain_cause(const rescue_map& map, std::uint64_t from, std::uint64_t to) {
  int cause = 0;
  for (std::uint64_t byte = from; byte < to; ++byte) {
    int here = unrescued_non_tried;
    for (const map_block& block : map.blocks) {
      if (byte < block.pos || byte >= block.pos + block.size) continue;
      switch (block.status) {
        case map_status::finished:
          here = 0;
          break;
        case map_status::bad_sector:
          here = unrescued_bad_sector;
          break;
        case map_status::non_scraped:
          here = unrescued_non_scraped;
          break;
        case map_status::non_trimmed:
          here = unrescued_non_trimmed;
          break;
        case map_status::non_tried:
          here = unrescued_non_tried;
          break;
      }
    }
    if (here != 0) cause = cause == 0 ? here : std::max(cause, here);
  }
  return cause;
}

void check_walk(const rescue_map& map, std::size_t sector_size) {
  constexpr std::uint64_t SMALL = 1U << 16;
  const std::uint64_t end =
      std::min<std::uint64_t>(map_end(map) + 3 * sector_size + 7, MAP_POSITION_LIMIT);
  const bool small = end <= SMALL;
  rescue_mask mask{&map.blocks};
  for (std::uint64_t at = 0; at < end;) {
    const rescue_span span = rescue_span_at(mask, at, end, sector_size);
    check(span.sectors >= 1);
    check(span.sectors <= (end - at + sector_size - 1) / sector_size);
    if (small) {
      for (std::uint64_t i = 0; i < span.sectors; ++i) {
        const std::uint64_t from = at + i * sector_size;
        const std::uint64_t to = std::min(end, from + sector_size);
        check(plain_cause(map, from, to) == span.cause);
        // The partition readers' look at the same sector agrees, from any byte in it.
        const auto size = static_cast<std::uint32_t>(sector_size);
        check(sectors_rescued(map, from, to - from, size, end) == (span.cause == 0));
        check(sectors_rescued(map, to - 1, 1, size, end) == (span.cause == 0));
      }
    }
    at += std::min(end - at, span.sectors * sector_size);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t sector_size = std::size_t{512} << (data[0] % 8);
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const map_reading read = read_mapfile(text);
  check(read.map.has_value() == read.what.empty());
  if (!read.map) {
    check(read.line >= 1);
    return 0;
  }
  check_blocks(*read.map);
  check_round_trip(*read.map);
  check_walk(*read.map, sector_size);
  return 0;
}
