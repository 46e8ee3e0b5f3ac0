#include "restore/check.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "system/interrupts.h"
#include "system/raw_buffer.h"

pages_end end_of_pages(const listing_parser& parser) {
  return {parser.sectors_left, parser.next_sector, parser.next_offset};
}

bool joins(const pages_end& before, const piece_opening& opening, const listing_bounds& bounds,
           bool& skips) {
  if (!before.sectors_left || opening.sector < before.next_sector) return false;
  skips = opening.sector != before.next_sector;
  return skips ? bounds.gaps_allowed : opening.offset == before.next_offset;
}

bool same_size(listing_size& size, const listing_size& piece) {
  if (!piece.decided) return true;
  size.long_page = size.long_page || piece.long_page;
  return piece.stated == size.stated && piece.bytes == size.bytes;
}

namespace {

constexpr std::size_t READ_STEP = std::size_t{1} << 20;  // between looks at the interrupt flag
// The bytes read are let go of in steps this large: each costs every processor running the
// program a flush of its address cache.
constexpr std::size_t BEHIND_STEP = std::size_t{8} << 20;

// What reading one piece found: its parser as it stood at the piece's end, and its notes in
// the piece's own lines.
struct piece_reading {
  listing_parser parser;
  bool passed;
  bool interrupted;
  std::uint64_t unreadable;
  std::uint64_t skip;
  held_pages held;             // its pages as far as they fit, where it holds them
  std::uint64_t lines_before;  // lines of the pieces before it, once joined
  bool skips;                  // its first page follows a gap, once joined
};

piece_reading make_reading(listing_parser parser) {
  return {std::move(parser), false, false, 0, 0, {}, 0, false};
}

// Reads bytes begin..end; the last piece ends the listing, any other ends just after a form
// feed that ended a page. Where `failed` is given, a piece that fails sets it, and the others
// stop at it: one parser must read the listing again anyway. Where `held` is given (the piece
// at the listing's start), its pages are held as far as they fit.
void read_piece(const listing_text& text, std::size_t begin, std::size_t end, bool last,
                piece_reading& reading, std::atomic<bool>* failed, held_pages* held = nullptr) {
  listing_parser& parser = reading.parser;
  std::size_t behind = begin;  // bytes from here on are still held
  raw_buffer<char> room(text.fetch != nullptr ? FETCH_STEP : 0);
  for (std::size_t at = begin; at < end;) {
    if (text.interrupted != nullptr && text.interrupted()) {
      reading.interrupted = true;
      return;
    }
    if (failed != nullptr && failed->load(std::memory_order_relaxed)) return;
    const std::size_t size = std::min(step_of(text, READ_STEP), end - at);
    if (text.ahead != nullptr) text.ahead(text.context, at, size);
    std::string_view chunk = text_at(text, at, size, room.data());
    at += size;
    while (!chunk.empty()) {
      const parse_step step = parse_listing(parser, chunk);
      chunk.remove_prefix(step.consumed);
      if (parser.error.fault != listing_fault::none) {
        if (failed != nullptr) failed->store(true, std::memory_order_relaxed);
        return;
      }
      if (!step.page_ready) continue;
      if (held != nullptr) hold_page(*held, parser, at - chunk.size());
      if (reading.unreadable == 0) reading.unreadable = parser.page.unreadable_line;
      if (reading.skip == 0 && parser.page.skips) reading.skip = parser.page.header_line;
    }
    if (text.behind != nullptr && (at - behind >= BEHIND_STEP || at == end)) {
      text.behind(text.context, behind, at - behind);
      behind = at;
    }
  }
  if (held != nullptr) end_holding(*held, parser, end);
  reading.passed = last ? finish_listing(parser)
                        : parser.any_page && parser.expected == listing_part::page_start &&
                              parser.partial.empty();
  if (!reading.passed && failed != nullptr) failed->store(true, std::memory_order_relaxed);
}

listing_check whole_check(const piece_reading& reading) {
  return {reading.passed,     reading.interrupted, reading.parser.error,
          reading.unreadable, reading.skip,        reading.parser.tally};
}

// Where the pieces start: just after a form feed that opens a line, at or after each share of
// the text. Fewer pieces where the text has fewer such form feeds.
std::vector<std::size_t> piece_starts(std::string_view bytes, std::size_t pieces) {
  std::vector<std::size_t> starts{0};
  for (std::size_t k = 1; k < pieces; ++k) {
    const std::size_t share = std::max(bytes.size() / pieces * k, starts.back());
    const std::size_t found = bytes.find("\n\f", share);
    if (found == std::string_view::npos || found + 2 >= bytes.size()) break;
    starts.push_back(found + 2);
  }
  return starts;
}

// Reads every piece at once, piece 0 on this thread; a piece whose thread cannot be had is
// read here too.
// A listing shows each byte of its pages in four characters at least (two digits, a space, the
// character column), so one at most four times the bytes that may be held may hold them all.
bool may_hold_all(std::string_view bytes, std::size_t most) {
  return bytes.size() / 4 <= most;
}

std::vector<piece_reading> read_pieces(const listing_text& text, const listing_bounds& bounds,
                                       const std::vector<std::size_t>& starts, held_pages* held) {
  std::vector<piece_reading> readings;
  readings.reserve(starts.size());
  readings.push_back(make_reading(make_listing_parser(bounds)));
  for (std::size_t k = 1; k < starts.size(); ++k) {
    readings.push_back(make_reading(make_piece_parser(bounds)));
  }
  // Where all the pages may fit, every piece holds its share of them in `held`'s buffer; else
  // the first alone, in a buffer of its own.
  const bool every_piece = held != nullptr && may_hold_all(text.bytes, held->most);
  if (every_piece) {
    start_holding(*held, text.bytes.size());
    const std::size_t share = held->room_left / starts.size();
    for (std::size_t k = 0; k < starts.size(); ++k) {
      lend_room(readings[k].held, held->room + k * share, share);
    }
  } else if (held != nullptr) {
    readings[0].held.most = held->most;
    start_holding(readings[0].held, text.bytes.size());
  }
  const auto held_by = [&](std::size_t k) {
    return held != nullptr && (k == 0 || every_piece) ? &readings[k].held : nullptr;
  };
  const auto end_of = [&](std::size_t k) {
    return k + 1 < starts.size() ? starts[k + 1] : text.bytes.size();
  };
  std::atomic<bool> failed{false};
  std::vector<std::thread> threads;
  std::vector<std::size_t> left_here{0};
  for (std::size_t k = 1; k < starts.size(); ++k) {
    try {
      threads.emplace_back([&text, &readings, &failed, begin = starts[k], end = end_of(k),
                            last = k + 1 == starts.size(), k, into = held_by(k)] {
        leave_interrupts_to_main_thread();
        read_piece(text, begin, end, last, readings[k], &failed, into);
      });
    } catch (const std::system_error&) {
      left_here.push_back(k);
    }
  }
  for (const std::size_t k : left_here) {
    read_piece(text, starts[k], end_of(k), k + 1 == starts.size(), readings[k], &failed,
               held_by(k));
  }
  for (std::thread& thread : threads) thread.join();
  return readings;
}

// Joins pieces that each passed; false where two do not join, which one parser must then name.
bool join_pieces(std::vector<piece_reading>& readings, const listing_bounds& bounds,
                 listing_check& check) {
  check = {true, false, {0, listing_fault::none}, 0, 0, {}};
  pages_end before = end_of_pages(readings[0].parser);
  listing_size size = readings[0].parser.size;
  std::uint64_t lines_before = 0;
  for (std::size_t k = 0; k < readings.size(); ++k) {
    piece_reading& reading = readings[k];
    const piece_opening& opening = reading.parser.opening;
    reading.lines_before = lines_before;
    if (!same_size(size, reading.parser.size)) return false;
    if (k > 0 && opening.seen) {
      bool& skips = reading.skips;
      if (!joins(before, opening, bounds, skips)) return false;
      if (skips && check.skip == 0) check.skip = lines_before + opening.header_line;
      before = end_of_pages(reading.parser);
    } else if (k > 0 && k + 1 < readings.size()) {
      return false;  // a piece between two others holds a page
    }
    if (check.unreadable == 0 && reading.unreadable != 0) {
      check.unreadable = lines_before + reading.unreadable;
    }
    if (check.skip == 0 && reading.skip != 0) check.skip = lines_before + reading.skip;
    add_tally(check.tally, reading.parser.tally);
    lines_before += reading.parser.line - 1;
  }
  return !size_unsettled(size);
}

// The pages the pieces held, for the writing pass: all of them where every piece held all of
// its own, joined as one parser would have read them; else the first piece's.
void keep_held(std::vector<piece_reading>& readings, const std::vector<std::size_t>& starts,
               std::size_t end, held_pages& held) {
  for (std::size_t k = 0; k < readings.size(); ++k) {
    const std::size_t piece_end = k + 1 < starts.size() ? starts[k + 1] : end;
    if (!holds_all(readings[k].held, piece_end)) {
      take_over(held, readings[0].held);
      return;
    }
  }
  held.pages.clear();
  for (std::size_t k = 0; k < readings.size(); ++k) {
    append_held(held, readings[k].held, readings[k].lines_before,
                k == 0 ? std::nullopt : std::optional<bool>(readings[k].skips));
  }
}

}  // namespace

listing_check check_listing_text(const listing_text& text, const listing_bounds& bounds,
                                 const check_threads& threads, held_pages* held) {
  const std::size_t pieces =
      std::clamp<std::size_t>(text.bytes.size() / std::max<std::size_t>(threads.least_piece, 1), 1,
                              std::max(threads.most, 1U));
  const std::vector<std::size_t> starts = piece_starts(text.bytes, pieces);
  if (starts.size() > 1) {
    std::vector<piece_reading> readings = read_pieces(text, bounds, starts, held);
    const bool stopped = std::any_of(readings.begin(), readings.end(),
                                     [](const piece_reading& r) { return r.interrupted; });
    if (stopped) return {false, true, {0, listing_fault::none}, 0, 0, {}};
    listing_check joined{};
    const bool all_passed = std::all_of(readings.begin(), readings.end(),
                                        [](const piece_reading& r) { return r.passed; });
    if (all_passed && join_pieces(readings, bounds, joined)) {
      if (held != nullptr) keep_held(readings, starts, text.bytes.size(), *held);
      return joined;
    }
  }
  piece_reading whole = make_reading(make_listing_parser(bounds));
  if (held != nullptr) start_holding(*held, text.bytes.size());
  read_piece(text, 0, text.bytes.size(), true, whole, nullptr, held);
  if (!whole.passed && held != nullptr) drop_held(*held);
  return whole_check(whole);
}
