#include "list/rescue_mask.h"

#include <algorithm>

namespace {

int cause_of(map_status status) {
  switch (status) {
    case map_status::bad_sector:
      return unrescued_bad_sector;
    case map_status::non_scraped:
      return unrescued_non_scraped;
    case map_status::non_trimmed:
      return unrescued_non_trimmed;
    case map_status::non_tried:
      return unrescued_non_tried;
    case map_status::finished:
      break;
  }
  return 0;
}

/// Of two causes the one a sector takes: any unread status over rescued, then the order.
int worse(int a, int b) {
  if (a == 0) return b;
  if (b == 0) return a;
  return std::max(a, b);
}

std::uint64_t block_end(const map_block& block) {
  return block.pos + block.size;
}

/// The cause of the bytes [from, to): the worst status among them.
int cause_within(const rescue_mask& mask, std::uint64_t from, std::uint64_t to) {
  const std::vector<map_block>& blocks = *mask.blocks;
  if (blocks.empty() || from < blocks.front().pos || to > block_end(blocks.back())) {
    // Some bytes lie before or past the map: non-tried, and nothing is worse but a bad one.
    int cause = unrescued_non_tried;
    for (std::size_t i = mask.next; i < blocks.size() && blocks[i].pos < to; ++i) {
      if (block_end(blocks[i]) > from) cause = worse(cause, cause_of(blocks[i].status));
    }
    return cause;
  }
  int cause = 0;
  for (std::size_t i = mask.next; i < blocks.size() && blocks[i].pos < to; ++i) {
    cause = worse(cause, cause_of(blocks[i].status));
  }
  return cause;
}

}  // namespace

rescue_span rescue_span_at(rescue_mask& mask, std::uint64_t offset, std::uint64_t end,
                           std::size_t sector_size) {
  const std::vector<map_block>& blocks = *mask.blocks;
  while (mask.next < blocks.size() && block_end(blocks[mask.next]) <= offset) ++mask.next;
  const std::uint64_t first_end = std::min(end, offset + sector_size);
  const std::uint64_t sectors_left = (end - offset + sector_size - 1) / sector_size;
  // Where the first sector lies wholly in one block, or wholly outside the map, so do all
  // the sectors up to that block's end (or the next block's start).
  std::uint64_t same_until = 0;
  int cause = 0;
  if (mask.next == blocks.size()) {
    same_until = end;
    cause = unrescued_non_tried;
  } else if (const map_block& block = blocks[mask.next]; block.pos <= offset) {
    if (first_end <= block_end(block)) {
      same_until = block_end(block);
      cause = cause_of(block.status);
    }
  } else if (first_end <= block.pos) {
    same_until = block.pos;
    cause = unrescued_non_tried;
  }
  if (same_until == 0) return {cause_within(mask, offset, first_end), 1};
  const std::uint64_t whole =
      same_until >= end ? sectors_left : (same_until - offset) / sector_size;
  return {cause, std::max<std::uint64_t>(whole, 1)};
}

map_status saved_status(int error) {
  switch (error) {
    case unrescued_non_scraped:
      return map_status::non_scraped;
    case unrescued_non_trimmed:
      return map_status::non_trimmed;
    case unrescued_non_tried:
      return map_status::non_tried;
    default:
      break;
  }
  return map_status::bad_sector;
}

std::string_view unrescued_text(int cause) {
  switch (cause) {
    case unrescued_bad_sector:
      return "not rescued (bad sector)";
    case unrescued_non_scraped:
      return "not rescued (non-scraped)";
    case unrescued_non_trimmed:
      return "not rescued (non-trimmed)";
    default:
      break;
  }
  return "not rescued (non-tried)";
}
