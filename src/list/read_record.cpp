#include "list/read_record.h"

void note_bytes(rescue_map& record, std::uint64_t offset, std::uint64_t size, map_status status) {
  if (size == 0) return;
  if (!record.blocks.empty()) {
    map_block& last = record.blocks.back();
    // A run that skips sectors (--structures reads several runs apart) leaves them not tried,
    // so that the map's blocks stay contiguous as ddrescue requires.
    if (last.pos + last.size < offset) {
      const std::uint64_t gap_at = last.pos + last.size;
      note_bytes(record, gap_at, offset - gap_at, map_status::non_tried);
      note_bytes(record, offset, size, status);
      return;
    }
    if (last.status == status && last.pos + last.size == offset) {
      last.size += size;
      return;
    }
  }
  record.blocks.push_back({offset, size, status});
}

void keep_before(rescue_map& record, std::uint64_t offset) {
  std::vector<map_block>& blocks = record.blocks;
  while (!blocks.empty() && blocks.back().pos >= offset) blocks.pop_back();
  if (!blocks.empty() && blocks.back().pos + blocks.back().size > offset) {
    blocks.back().size = offset - blocks.back().pos;
  }
}

rescue_map saved_map(const rescue_map& record, std::uint64_t range_start, std::uint64_t range_end,
                     bool finished) {
  rescue_map saved;
  const std::uint64_t read_end =
      record.blocks.empty() ? range_start : record.blocks.back().pos + record.blocks.back().size;
  // Sectors before the range were not tried by this run: so ddrescue counts them too.
  note_bytes(saved, 0, range_start, map_status::non_tried);
  for (const map_block& block : record.blocks)
    note_bytes(saved, block.pos, block.size, block.status);
  if (!finished && range_end > read_end) {
    note_bytes(saved, read_end, range_end - read_end, map_status::non_tried);
  }
  saved.current_pos = read_end;
  saved.phase = finished ? '+' : '?';
  return saved;
}

void save_when_due(map_keeper& keeper, std::chrono::steady_clock::time_point now) {
  if (now < keeper.due) return;
  if (keeper.save) {
    rescue_map listed = keeper.record;
    keep_before(listed, keeper.written);
    keeper.save(listed);
  }
  keeper.due = now + MAP_SAVE_EVERY;
}
