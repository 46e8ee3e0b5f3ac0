#include "restore/write_pieces.h"

#include <algorithm>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "system/interrupts.h"
#include "system/raw_buffer.h"

namespace {

// Pieces read ahead of the writing, for each reader: enough that none waits on another.
constexpr std::size_t AHEAD_PER_READER = 2;

// One piece as its reader left it: its pages, in order, and its parser at its end.
struct piece_slot {
  bool ready = false;
  bool beyond_end = false;  // the listing ended before the piece's start
  std::size_t begin = 0;
  bool last = false;   // the piece ends the listing
  bool empty = false;  // no form feed opened a line in its share: nothing to read
  bool passed = false;
  listing_parser parser;
  std::vector<restored_page> pages;  // the first `count` hold its pages
  std::size_t count = 0;
};

struct piece_pool {
  const listing_text& text;
  const listing_bounds& bounds;
  std::size_t piece;             // bytes of listing each piece's share
  std::size_t origin;            // where piece 0 starts
  const listing_parser& opener;  // piece 0's parser there
  std::mutex lock{};
  std::condition_variable changed{};
  std::vector<piece_slot> slots{};  // piece k in slots[k % slots.size()]
  std::size_t next = 0;             // the next piece a reader takes
  std::size_t written = 0;          // pieces written: their slots are free again
  std::size_t end = std::numeric_limits<std::size_t>::max();  // no piece starts from here on
  bool stopping = false;
};

// Where piece k starts: just after the first form feed opening a line at or after its share.
std::size_t cut(const piece_pool& pool, std::size_t k) {
  const std::string_view bytes = pool.text.bytes;
  if (k == 0) return pool.origin;
  if (k > (bytes.size() - pool.origin) / pool.piece) return bytes.size();
  const std::size_t found = bytes.find("\n\f", pool.origin + k * pool.piece);
  return found == std::string_view::npos || found + 2 >= bytes.size() ? bytes.size() : found + 2;
}

// Reads piece k into `slot`: every page its parser hands back, and the parser at its end.
// `room` takes the bytes where the text is fetched.
void read_into(const piece_pool& pool, std::size_t k, piece_slot& slot, char* room) {
  const std::string_view bytes = pool.text.bytes;
  slot.begin = cut(pool, k);
  const std::size_t end = cut(pool, k + 1);
  slot.beyond_end = slot.begin >= bytes.size();
  slot.last = end >= bytes.size();
  slot.count = 0;
  slot.empty = slot.begin == end;
  if (slot.beyond_end || slot.empty) return;
  slot.parser = k == 0 ? pool.opener : make_piece_parser(pool.bounds);
  slot.parser.looks_at_shown = false;  // the check looked at them
  listing_parser& parser = slot.parser;
  if (pool.text.ahead != nullptr) pool.text.ahead(pool.text.context, slot.begin, end - slot.begin);
  const std::size_t step = step_of(pool.text, end - slot.begin);
  for (std::size_t at = slot.begin; at < end && parser.error.fault == listing_fault::none;) {
    const std::size_t size = std::min(step, end - at);
    std::string_view chunk = text_at(pool.text, at, size, room);
    at += size;
    while (!chunk.empty() && parser.error.fault == listing_fault::none) {
      const parse_step read = parse_listing(parser, chunk);
      chunk.remove_prefix(read.consumed);
      if (!read.page_ready) continue;
      if (slot.count == slot.pages.size()) {
        slot.pages.push_back(parser.page);
      } else {
        slot.pages[slot.count] = parser.page;
      }
      ++slot.count;
    }
  }
  if (pool.text.behind != nullptr) {
    pool.text.behind(pool.text.context, slot.begin, end - slot.begin);
  }
  if (parser.error.fault != listing_fault::none) {
    slot.passed = false;
  } else if (slot.last) {
    slot.passed = finish_listing(parser);
  } else {
    slot.passed =
        parser.any_page && parser.expected == listing_part::page_start && parser.partial.empty();
  }
}

// A reader: takes the next piece while it is within reach of the writing, until the end.
void read_pieces(piece_pool& pool) {
  raw_buffer<char> room(pool.text.fetch != nullptr ? FETCH_STEP : 0);
  for (;;) {
    std::unique_lock<std::mutex> held(pool.lock);
    pool.changed.wait(held, [&] {
      return pool.stopping || pool.next >= pool.end || pool.next < pool.written + pool.slots.size();
    });
    if (pool.stopping || pool.next >= pool.end) return;
    const std::size_t k = pool.next++;
    piece_slot& slot = pool.slots[k % pool.slots.size()];
    held.unlock();
    read_into(pool, k, slot, room.data());
    held.lock();
    if (slot.beyond_end || slot.last) pool.end = std::min(pool.end, k + 1);
    slot.ready = true;
    pool.changed.notify_all();
  }
}

// Waits for piece k; it stays the writer's until `release`.
piece_slot& take_piece(piece_pool& pool, std::size_t k) {
  piece_slot& slot = pool.slots[k % pool.slots.size()];
  std::unique_lock<std::mutex> held(pool.lock);
  pool.changed.wait(held, [&] { return slot.ready; });
  return slot;
}

void release(piece_pool& pool, piece_slot& slot) {
  const std::lock_guard<std::mutex> held(pool.lock);
  slot.ready = false;
  ++pool.written;
  pool.changed.notify_all();
}

void stop(piece_pool& pool, std::vector<std::thread>& readers) {
  {
    const std::lock_guard<std::mutex> held(pool.lock);
    pool.stopping = true;
    pool.changed.notify_all();
  }
  for (std::thread& reader : readers) reader.join();
}

// Where the pieces written so far have got to, as one parser would hold it.
struct joined_pages {
  pages_end before;
  listing_size size;
  std::uint64_t lines_before;  // lines of the pieces written, for the next one's line numbers
};

// True where piece k's pages follow those written as one parser would give them; its first
// page then knows whether it skips sectors, and its lines are numbered in the whole listing.
bool join(const listing_bounds& bounds, std::size_t k, piece_slot& slot, joined_pages& joined) {
  const listing_parser& parser = slot.parser;
  if (k == 0) {
    joined = {end_of_pages(parser), parser.size, 0};
  } else if (parser.opening.seen) {
    bool skips = false;
    if (!same_size(joined.size, parser.size) ||
        !joins(joined.before, parser.opening, bounds, skips)) {
      return false;
    }
    if (slot.count > 0) slot.pages[0].skips = skips;
    joined.before = end_of_pages(parser);
  } else if (!slot.last || !same_size(joined.size, parser.size)) {
    return false;  // a piece between two others holds a page
  }
  for (std::size_t i = 0; i < slot.count; ++i) {
    restored_page& page = slot.pages[i];
    page.header_line += joined.lines_before;
    if (page.unreadable_line != 0) page.unreadable_line += joined.lines_before;
  }
  joined.lines_before += parser.line - 1;
  return true;
}

// `parser` reads the listing on from byte `from`, putting the pages from `written_to` on; the
// listing is taken in steps of WRITE_PIECE, `text.ahead` and `text.behind` called around each.
pieces_written write_on(const listing_text& text, listing_parser parser, std::size_t from,
                        std::size_t written_to, restore_output& out, const restore_source& source) {
  raw_buffer<char> room(text.fetch != nullptr ? FETCH_STEP : 0);
  for (std::size_t at = from; at < text.bytes.size();) {
    const std::size_t size = std::min(step_of(text, WRITE_PIECE), text.bytes.size() - at);
    if (text.ahead != nullptr) text.ahead(text.context, at, size);
    std::string_view chunk = text_at(text, at, size, room.data());
    std::size_t read_to = at;
    while (!chunk.empty()) {
      if (stop_asked(source)) return {restore_result::interrupted, {}};
      const parse_step step = parse_listing(parser, chunk);
      chunk.remove_prefix(step.consumed);
      read_to += step.consumed;
      if (parser.error.fault != listing_fault::none) {
        return {restore_result::bad_listing, parser.error};
      }
      if (!step.page_ready || read_to <= written_to) continue;
      if (!put_restored_page(out, parser.page, source)) return {out.trouble, out.error};
    }
    if (text.behind != nullptr) text.behind(text.context, at, size);
    at += size;
  }
  if (!finish_listing(parser)) return {restore_result::bad_listing, parser.error};
  return {restore_result::restored, {}};
}

// One parser reads the listing from its start, putting the pages from `written_to` on.
pieces_written write_from_start(const listing_text& text, const listing_bounds& bounds,
                                std::size_t written_to, restore_output& out,
                                const restore_source& source) {
  return write_on(text, make_listing_parser(bounds, false), 0, written_to, out, source);
}

// Puts the pages the check held into OUTPUT.
bool put_held(const held_pages& held, restore_output& out, const restore_source& source,
              restore_result& stopped) {
  restored_page page{};
  page.bytes.resize(held.parser->page.bytes.size());
  for (std::size_t i = 0; i < held.pages.size(); ++i) {
    if (stop_asked(source)) {
      stopped = restore_result::interrupted;
      return false;
    }
    if (page.bytes.size() < held.pages[i].count) page.bytes.resize(held.pages[i].count);
    take_held(held, i, page);
    if (!put_restored_page(out, page, source)) {
      stopped = out.trouble;
      return false;
    }
  }
  return true;
}

// Writes the pieces in order as the readers hand them over. A piece that does not read or
// join leaves `resume_at` at its start, where one parser is to go on.
pieces_written write_pieces(piece_pool& pool, restore_output& out, const restore_source& source,
                            std::size_t& resume_at) {
  joined_pages joined{};
  for (std::size_t k = 0;; ++k) {
    piece_slot& slot = take_piece(pool, k);
    if (slot.beyond_end) return {restore_result::restored, {}};
    if (slot.empty) {
      release(pool, slot);
      continue;
    }
    if (!slot.passed || !join(pool.bounds, k, slot, joined)) {
      resume_at = slot.begin;
      return {restore_result::restored, {}};
    }
    for (std::size_t i = 0; i < slot.count; ++i) {
      if (stop_asked(source)) return {restore_result::interrupted, {}};
      if (!put_restored_page(out, slot.pages[i], source)) return {out.trouble, out.error};
      if (stop_asked(source)) return {restore_result::interrupted, {}};
    }
    const bool last = slot.last;
    release(pool, slot);
    if (last) return {restore_result::restored, {}};
  }
}

}  // namespace

pieces_written write_listing_pieces(const listing_text& text, const listing_bounds& bounds,
                                    unsigned threads, restore_output& out,
                                    const restore_source& source, std::size_t piece,
                                    held_pages* held) {
  listing_parser opener = make_listing_parser(bounds, false);
  std::size_t origin = 0;
  if (held != nullptr && held->parser) {
    restore_result stopped = restore_result::restored;
    if (!put_held(*held, out, source, stopped)) return {stopped, out.error};
    opener = std::move(*held->parser);
    opener.looks_at_shown = false;  // the check looked at them
    origin = held->resume_at;
    drop_held(*held);  // its memory goes back before the pieces take theirs
  }
  if (threads <= 1 || piece == 0 || text.bytes.size() - origin <= piece) {
    return write_on(text, std::move(opener), origin, 0, out, source);
  }
  piece_pool pool{text, bounds, piece, origin, opener};
  pool.slots.resize(threads * AHEAD_PER_READER);
  std::vector<std::thread> readers;
  for (unsigned i = 0; i < threads; ++i) {
    try {
      readers.emplace_back([&pool] {
        leave_interrupts_to_main_thread();
        read_pieces(pool);
      });
    } catch (const std::system_error&) {
      break;
    }
  }
  if (readers.empty()) return write_on(text, opener, origin, 0, out, source);
  std::size_t resume_at = std::numeric_limits<std::size_t>::max();
  const pieces_written written = write_pieces(pool, out, source, resume_at);
  stop(pool, readers);
  // A piece that did not read or join: the pages before it are written; one parser goes on.
  if (resume_at == std::numeric_limits<std::size_t>::max()) return written;
  return write_from_start(text, bounds, resume_at, out, source);
}
