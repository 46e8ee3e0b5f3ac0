#include "list/find_filter.h"

#include <algorithm>
#include <array>

#include "list/listing_limits.h"
#include "list/page_format.h"
#include "list/sector_lines.h"

namespace {

/// A hole's sector, of any size.
constexpr std::array<unsigned char, MAX_SECTOR_SIZE> ZERO_SECTOR{};

/// Per byte of the sector of `count` bytes at `start`, whether a match covers it; the matches
/// that end before it are dropped, as no sector after it needs them.
std::vector<unsigned char> match_marks(find_filter& filter, std::uint64_t start,
                                       std::size_t count) {
  const std::uint64_t length = filter.search.pattern.length;
  while (!filter.recent.empty() && filter.recent.front() + length <= start) {
    filter.recent.pop_front();
  }
  std::vector<unsigned char> marks(count, 0);
  for (const std::uint64_t match : filter.recent) {
    if (match >= start + count) break;
    const std::uint64_t from = match > start ? match - start : 0;
    const std::uint64_t to = std::min<std::uint64_t>(count, match + length - start);
    std::fill(marks.begin() + static_cast<std::ptrdiff_t>(from),
              marks.begin() + static_cast<std::ptrdiff_t>(to), 1);
  }
  return marks;
}

/// The matches the last search found, kept for the marks of the sectors they cover.
void keep_found(find_filter& filter) {
  filter.recent.insert(filter.recent.end(), filter.found.begin(), filter.found.end());
}

/// Lets the sector through where a match starts in it, with its line.
void pass(find_filter& filter, std::uint64_t sector, const unsigned char* bytes, std::size_t count,
          std::uint64_t start, std::uint64_t matches, std::uint64_t first,
          std::vector<passed_sector>& passed) {
  if (matches == 0) return;
  filter.matches += matches;
  ++filter.sectors;
  std::string line(page_format::FOUND_LINE_CAPACITY, '\0');
  line.resize(
      render_found_line(line.data(), static_cast<std::size_t>(first - start), first, matches - 1));
  passed.push_back({sector, bytes, count, std::move(line), match_marks(filter, start, count)});
}

void pass(find_filter& filter, const waiting_sector& waiting, std::vector<passed_sector>& passed) {
  pass(filter, waiting.sector, waiting.bytes.data(), waiting.bytes.size(), waiting.start,
       waiting.matches, waiting.first_match, passed);
}

/// The waiting sectors passed on at the last step are no longer needed.
void drop_settled(find_filter& filter) {
  filter.waiting.erase(
      filter.waiting.begin(),
      filter.waiting.begin() + static_cast<std::ptrdiff_t>(filter.settled_waiting));
  filter.settled_waiting = 0;
}

/// Counts the matches from found[next] on that start in `sector`; returns the next index.
std::size_t count_matches(const find_filter& filter, std::size_t next, waiting_sector& sector) {
  const std::uint64_t end = sector.start + sector.bytes.size();
  for (; next < filter.found.size() && filter.found[next] < end; ++next) {
    if (sector.matches++ == 0) sector.first_match = filter.found[next];
  }
  return next;
}

/// Matches before the piece belong to the sectors waiting; those whose bytes after them are
/// all known now are passed on, in order. False where one still waits.
bool settle_waiting(find_filter& filter, std::size_t& next, std::vector<passed_sector>& passed) {
  const std::uint64_t settled = search_settled(filter.search);
  bool blocked = false;
  for (waiting_sector& sector : filter.waiting) {
    next = count_matches(filter, next, sector);
    if (blocked || sector.start + sector.bytes.size() > settled) {
      blocked = true;
      continue;
    }
    pass(filter, sector, passed);
    ++filter.settled_waiting;
  }
  return !blocked;
}

}  // namespace

find_filter make_find_filter(const byte_pattern& pattern, std::size_t sector_size,
                             std::uint64_t start) {
  return {make_searcher(pattern, start), sector_size, {}, {}, 0, {}, 0, 0};
}

void find_in_piece(find_filter& filter, std::uint64_t first_sector, const unsigned char* bytes,
                   std::uint64_t count, std::vector<passed_sector>& passed) {
  drop_settled(filter);
  const std::uint64_t size_in_force = filter.sector_size;
  const std::uint64_t piece_start = filter.search.position;
  filter.found.clear();
  if (bytes != nullptr) {
    search_piece(filter.search, bytes, static_cast<std::size_t>(count), filter.found);
  } else {
    search_zeros(filter.search, count, filter.found);
  }
  keep_found(filter);
  std::size_t next = 0;
  const bool unblocked = settle_waiting(filter, next, passed);
  const std::uint64_t settled = search_settled(filter.search);
  const std::uint64_t sectors = (count + size_in_force - 1) / size_in_force;
  // Sectors before `ready` have all their matches known; only the last few wait.
  std::uint64_t ready = 0;
  if (unblocked && settled >= piece_start + count) {
    ready = sectors;
  } else if (unblocked && settled > piece_start) {
    ready = (settled - piece_start) / size_in_force;
  }
  const auto sector_at = [&](std::uint64_t index) {
    const std::uint64_t offset = index * size_in_force;
    const auto size =
        static_cast<std::size_t>(std::min<std::uint64_t>(size_in_force, count - offset));
    const unsigned char* at = bytes != nullptr ? bytes + offset : ZERO_SECTOR.data();
    return std::pair{at, size};
  };
  while (next < filter.found.size()) {
    const std::uint64_t index = (filter.found[next] - piece_start) / size_in_force;
    if (index >= ready) break;
    const std::uint64_t first = filter.found[next];
    std::uint64_t matches = 0;
    for (;
         next < filter.found.size() && (filter.found[next] - piece_start) / size_in_force == index;
         ++next) {
      ++matches;
    }
    const auto [at, size] = sector_at(index);
    pass(filter, first_sector + index, at, size, piece_start + index * size_in_force, matches,
         first, passed);
  }
  for (std::uint64_t index = ready; index < sectors; ++index) {
    const auto [at, size] = sector_at(index);
    waiting_sector sector{first_sector + index, piece_start + index * size_in_force,
                          std::vector<unsigned char>(at, at + size), 0, 0};
    next = count_matches(filter, next, sector);
    filter.waiting.push_back(std::move(sector));
  }
}

void find_across_gap(find_filter& filter, std::uint64_t count, std::vector<passed_sector>& passed) {
  drop_settled(filter);
  for (const waiting_sector& sector : filter.waiting) pass(filter, sector, passed);
  filter.settled_waiting = filter.waiting.size();
  restart_search(filter.search, filter.search.position + count);
}

void find_at_end(find_filter& filter, const unsigned char* after, std::size_t size,
                 std::vector<passed_sector>& passed) {
  drop_settled(filter);
  filter.found.clear();
  search_piece(filter.search, after, size, filter.found);
  keep_found(filter);
  std::size_t next = 0;
  for (waiting_sector& sector : filter.waiting) {
    next = count_matches(filter, next, sector);
    pass(filter, sector, passed);
  }
  filter.settled_waiting = filter.waiting.size();
}
