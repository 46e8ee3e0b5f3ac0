#include "list/search.h"

#include <algorithm>
#include <cstring>

#include "list/search_x86.h"
#include "system/cpu_features.h"

namespace {

/// How common a byte is in disk images and files, roughly: zeros most, then 0xff, spaces,
/// letters and digits; the anchor is the fixed byte of the lowest rank.
int commonness(unsigned char byte) {
  if (byte == 0x00) return 6;
  if (byte == 0xff) return 5;
  if (byte == ' ') return 4;
  if (byte >= 'a' && byte <= 'z') return 3;
  if ((byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9')) return 2;
  if (byte < 0x20) return 1;
  return 0;
}

/// Appends `base` + each start from `from` below `starts` at which the pattern matches.
void try_every(const byte_pattern& pattern, const unsigned char* data, std::size_t from,
               std::size_t starts, std::uint64_t base, std::vector<std::uint64_t>& found) {
  for (std::size_t start = from; start < starts; ++start) {
    if (pattern_matches_at(pattern, data + start)) found.push_back(base + start);
  }
}

/// The same, from the offsets at which memchr finds the anchor.
void try_anchors(const searcher& search, const unsigned char* data, std::size_t starts,
                 std::uint64_t base, std::vector<std::uint64_t>& found) {
  const std::size_t anchor = search.anchor;
  const unsigned char wanted = search.pattern.bytes[anchor];
  const unsigned char* from = data + anchor;
  const unsigned char* const end = data + anchor + starts;
  while (from < end) {
    const void* hit = std::memchr(from, wanted, static_cast<std::size_t>(end - from));
    if (hit == nullptr) return;
    const auto* at = static_cast<const unsigned char*>(hit);
    const std::size_t start = static_cast<std::size_t>(at - data) - anchor;
    if (pattern_matches_at(search.pattern, data + start)) found.push_back(base + start);
    from = at + 1;
  }
}

/// Appends `base` + each start below `starts` (and within `size`) at which the pattern matches.
void scan(const searcher& search, const unsigned char* data, std::size_t size, std::size_t starts,
          std::uint64_t base, std::vector<std::uint64_t>& found) {
  const byte_pattern& pattern = search.pattern;
  if (size < pattern.length) return;
  starts = std::min(starts, size - pattern.length + 1);
  std::size_t covered = 0;
  switch (search.path) {
    case search_path::portable:
      break;
    case search_path::memchr:
      try_anchors(search, data, starts, base, found);
      return;
#ifdef TULVO_X86_SEARCH
    case search_path::pairs_sse2:
      covered =
          scan_pairs_sse2(pattern, {search.anchor, search.partner}, data, starts, base, found);
      break;
    case search_path::pairs_avx2:
      covered =
          scan_pairs_avx2(pattern, {search.anchor, search.partner}, data, starts, base, found);
      break;
    case search_path::pairs_avx512:
      covered =
          scan_pairs_avx512(pattern, {search.anchor, search.partner}, data, starts, base, found);
      break;
#else
    default:
      break;
#endif
  }
  try_every(pattern, data, covered, starts, base, found);
}

/// Keeps the stream's last bytes (fewer than the pattern's length) after `data` was fed.
void keep_tail(searcher& search, const unsigned char* data, std::size_t size) {
  const std::size_t keep = search.pattern.length - 1;
  if (size >= keep) {
    std::memcpy(search.carry.data(), data + size - keep, keep);
    search.carried = keep;
    return;
  }
  const std::size_t old = std::min(search.carried, keep - size);
  std::memmove(search.carry.data(), search.carry.data() + search.carried - old, old);
  std::memcpy(search.carry.data() + old, data, size);
  search.carried = old + size;
}

constexpr std::array<unsigned char, PATTERN_LIMIT> ZEROS{};

}  // namespace

search_path best_search_path() {
#ifdef TULVO_X86_SEARCH
  if (cpu_has_avx512bw()) return search_path::pairs_avx512;
  return cpu_has_avx2() ? search_path::pairs_avx2 : search_path::pairs_sse2;
#else
  return search_path::memchr;
#endif
}

std::vector<search_path> usable_search_paths() {
  std::vector<search_path> paths{search_path::portable, search_path::memchr};
#ifdef TULVO_X86_SEARCH
  paths.push_back(search_path::pairs_sse2);
  if (cpu_has_avx2()) paths.push_back(search_path::pairs_avx2);
  if (cpu_has_avx512bw()) paths.push_back(search_path::pairs_avx512);
#endif
  return paths;
}

searcher make_searcher(const byte_pattern& pattern, std::uint64_t position, search_path path) {
  searcher search{pattern, 0, 0, path, {}, 0, position};
  int rank = 7;
  for (std::size_t i = 0; i < pattern.length; ++i) {
    if (pattern.fixed[i] && commonness(pattern.bytes[i]) < rank) {
      rank = commonness(pattern.bytes[i]);
      search.anchor = i;
    }
  }
  // The partner: the first or the last fixed byte, whichever lies farther from the anchor.
  if (pattern.length == 0) return search;
  std::size_t first = 0;
  while (first < search.anchor && !pattern.fixed[first]) ++first;
  std::size_t last = pattern.length - 1;
  while (last > search.anchor && !pattern.fixed[last]) --last;
  search.partner = search.anchor - first > last - search.anchor ? first : last;
  return search;
}

void search_piece(searcher& search, const unsigned char* data, std::size_t size,
                  std::vector<std::uint64_t>& found) {
  if (size == 0) return;
  if (search.carried > 0) {
    // Matches that start in the carried bytes end within the first length − 1 bytes fed.
    std::array<unsigned char, 2 * PATTERN_LIMIT> joint{};
    const std::size_t head = std::min(size, search.pattern.length - 1);
    std::memcpy(joint.data(), search.carry.data(), search.carried);
    std::memcpy(joint.data() + search.carried, data, head);
    scan(search, joint.data(), search.carried + head, search.carried, search_settled(search),
         found);
  }
  scan(search, data, size, size, search.position, found);
  keep_tail(search, data, size);
  search.position += size;
}

void search_zeros(searcher& search, std::uint64_t count, std::vector<std::uint64_t>& found) {
  const std::size_t keep = search.pattern.length - 1;
  if (matches_zeros(search.pattern)) {
    for (; count > 0;) {
      const std::size_t piece =
          static_cast<std::size_t>(std::min<std::uint64_t>(count, ZEROS.size()));
      search_piece(search, ZEROS.data(), piece, found);
      count -= piece;
    }
    return;
  }
  // Matches may begin before the zeros and end in their first bytes; none lies inside them;
  // their last bytes are carried for a match that ends after them.
  const std::size_t head = static_cast<std::size_t>(std::min<std::uint64_t>(count, keep));
  search_piece(search, ZEROS.data(), head, found);
  search.position += count - head;
  if (count - head > 0) std::fill_n(search.carry.begin(), search.carried, 0);
}

void restart_search(searcher& search, std::uint64_t position) {
  search.carried = 0;
  search.position = position;
}
