/*
 * Copies decoded pages one after another into a single buffer, with a record per page pointing at
 * its bytes, then keeps the parser and position from which reading goes on. A pass begins with
 * start_holding or lend_room, calls hold_page per page and finishes with end_holding. Pieces that
 * filled lent room are joined by append_held in listing order, and take_held copies pages back
 * out.
 */
#include "restore/held_pages.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "list/listing_limits.h"

void start_holding(held_pages& held, std::size_t listing_size) {
  // Saved first, because drop_held zeroes the bound.
  const std::size_t most = held.most;
  drop_held(held);
  held.most = most;
  if (most == 0) return;
  // Left unset, a buffer larger than the pages need costs only its addresses.
  held.bytes = raw_buffer<unsigned char>(std::min(most, listing_size));
  held.room = held.bytes.data();
  held.room_left = held.bytes.size();
  // Room for as many pages as the bytes make at the usual size, taken only as they come.
  held.pages.reserve(held.bytes.size() / SECTOR_SIZE);
}

void lend_room(held_pages& held, unsigned char* room, std::size_t size) {
  drop_held(held);
  held.most = size;
  held.room = room;
  held.room_left = size;
  held.pages.reserve(size / SECTOR_SIZE);
}

void hold_page(held_pages& held, const listing_parser& parser, std::size_t read_to) {
  if (held.full || held.room == nullptr) return;
  const restored_page& page = parser.page;
  if (page.count > held.room_left) {
    // Only a page longer than the size in force could not fit; then nothing is held at all.
    drop_held(held);
    // Set after drop_held, which clears it. With no parser kept, holds_all stays false.
    held.full = true;
    return;
  }
  std::memcpy(held.room, page.bytes.data(), page.count);
  held.pages.push_back({page.first, page.last, page.count, page.unreadable_line, page.offset,
                        page.header_line, page.skips, page.whole, held.room});
  held.room += page.count;
  held.room_left -= page.count;
  // Ends early, while the parser still stands just after a held page: if page.bytes has 512 bytes
  // and 700 were left, one full page leaves 188, so holding stops here.
  if (held.room_left < page.bytes.size()) end_holding(held, parser, read_to);
}

void end_holding(held_pages& held, const listing_parser& parser, std::size_t read_to) {
  // Once full, a later call changes nothing, so the resume point set by hold_page survives the end
  // of the pass.
  if (held.full || held.room == nullptr) return;
  held.full = true;
  held.resume_at = read_to;
  held.parser = parser;
}

void drop_held(held_pages& held) {
  held.most = 0;
  held.bytes = raw_buffer<unsigned char>();
  held.room = nullptr;
  held.room_left = 0;
  // A new vector, since clear() would keep the capacity.
  held.pages = std::vector<held_page>();
  held.full = false;
  held.resume_at = 0;
  held.parser.reset();
}

void take_held(const held_pages& held, std::size_t index, restored_page& page) {
  const held_page& kept = held.pages[index];
  page.first = kept.first;
  page.last = kept.last;
  page.count = kept.count;
  page.unreadable_line = kept.unreadable_line;
  page.offset = kept.offset;
  page.header_line = kept.header_line;
  page.skips = kept.skips;
  page.whole = kept.whole;
  std::memcpy(page.bytes.data(), kept.bytes, kept.count);
}

bool holds_all(const held_pages& held, std::size_t end) {
  return held.parser.has_value() && held.resume_at == end;
}

void append_held(held_pages& held, held_pages& piece, std::uint64_t lines_before,
                 std::optional<bool> skips) {
  const std::size_t first = held.pages.size();
  for (held_page page : piece.pages) {
    page.header_line += lines_before;
    if (page.unreadable_line != 0) page.unreadable_line += lines_before;
    held.pages.push_back(page);
  }
  // An empty piece added no page, so there is none to correct.
  if (skips && held.pages.size() > first) held.pages[first].skips = *skips;
  held.full = true;
  held.resume_at = piece.resume_at;
  held.parser = std::move(piece.parser);
  drop_held(piece);
}

void take_over(held_pages& held, held_pages& piece) {
  // A piece without its own buffer leaves held's in place, as its pages may point into it.
  if (!piece.bytes.empty()) held.bytes = std::move(piece.bytes);
  held.room = nullptr;
  held.room_left = 0;
  held.pages = std::move(piece.pages);
  held.full = piece.full;
  held.resume_at = piece.resume_at;
  held.parser = std::move(piece.parser);
  drop_held(piece);
}
