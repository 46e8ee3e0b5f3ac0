// Builds listings for the restore tests with the real renderer, and reads them back with the
// parser in chunks of any size. The squeeze line and the line of sectors that could not be read
// are written here by hand, as the format reads.
#pragma once

#include <algorithm>
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "list/listing_limits.h"
#include "list/sector_listing.h"
#include "restore/parser.h"
#include "support/reference_page.h"

/// One page of the renderer's, of a sector of `sector_size` bytes.
inline std::string page_of(std::string_view name, std::uint64_t sector, const unsigned char* bytes,
                           std::size_t count, std::size_t sector_size = SECTOR_SIZE) {
  std::string page(page_capacity(name.size(), count), '\0');
  page.resize(render_page(page.data(), name, sector, bytes, count, sector_size));
  return page;
}

/// The line that stands for sectors first..last, repeats of `same_as`, before its form feed.
inline std::string repeat_line(std::uint64_t first, std::uint64_t last, std::uint64_t same_as) {
  return reference_repeat_line(first, last, same_as);
}

/// The line, between its page's header and its form feed, that says sectors first..last could
/// not be read, for `cause`.
inline std::string unreadable_line(std::uint64_t first, std::uint64_t last,
                                   std::string_view cause = "Input/output error") {
  char line[256];
  if (last > first) {
    std::snprintf(line, sizeof line,
                  "\n Sectors %" PRIu64 "-%" PRIu64 " (%" PRIx64 "h-%" PRIx64 "h)", first, last,
                  first, last);
  } else {
    std::snprintf(line, sizeof line, "\n Sector %" PRIu64 " (%" PRIx64 "h)", first, first);
  }
  return std::string(line) + " could not be read: " + std::string(cause) + "\r\n";
}

/// The page of sectors first..last that could not be read: the header of the first, whose
/// length is `count`, then `line` (unreadable_line's by default), then the form feed.
inline std::string unreadable_page(std::string_view name, std::uint64_t first, std::uint64_t last,
                                   std::size_t count = SECTOR_SIZE, std::string_view line = {},
                                   std::size_t sector_size = SECTOR_SIZE) {
  const std::vector<unsigned char> nothing(count, 0);
  const std::string page = page_of(name, first, nothing.data(), count, sector_size);
  const std::string header = page.substr(0, page.find("h)\r\n\n", 3) + 5);
  return header + (line.empty() ? unreadable_line(first, last) : std::string(line)) + "\f";
}

/// How a listing is cut into pages: the first sector's number, the lengths of the sectors in
/// turn (then sector_size each), whether runs of repeated sectors become repeat lines, and the
/// sectors (by number, ascending) that could not be read: each run of them gets one page, except
/// that a short sector is never part of a run.
struct listing_shape {
  std::string name = "DATA.BIN";
  std::uint64_t first = 1;
  std::vector<std::size_t> lengths;
  bool squeeze = false;
  std::vector<std::uint64_t> unreadable;
  std::size_t sector_size = SECTOR_SIZE;
  bool old_form = false;  ///< the headers name no sector size, as in listings made before they did
};

/// The sector size the headers of `shape`'s listing name: none (512) in the old form.
inline std::size_t named_size(const listing_shape& shape) {
  return shape.old_form ? SECTOR_SIZE : shape.sector_size;
}

struct sector_span {
  std::uint64_t sector;
  std::size_t at;
  std::size_t count;
};

inline std::vector<sector_span> cut_into_sectors(std::size_t size, const listing_shape& shape) {
  std::vector<sector_span> spans;
  std::uint64_t sector = shape.first;
  for (std::size_t at = 0; at < size; ++sector) {
    const std::size_t i = spans.size();
    const std::size_t wanted = i < shape.lengths.size() ? shape.lengths[i] : shape.sector_size;
    const std::size_t count = std::min(wanted, size - at);
    spans.push_back({sector, at, count});
    at += count;
  }
  return spans;
}

inline bool same_sector(const std::vector<unsigned char>& data, const sector_span& a,
                        const sector_span& b) {
  return a.count == b.count && std::memcmp(data.data() + a.at, data.data() + b.at, a.count) == 0;
}

inline bool is_unreadable(const listing_shape& shape, const sector_span& span) {
  return std::binary_search(shape.unreadable.begin(), shape.unreadable.end(), span.sector);
}

/// The listing the program writes for `data` cut as `shape` says.
inline std::string listing_of(const std::vector<unsigned char>& data, const listing_shape& shape) {
  const auto spans = cut_into_sectors(data.size(), shape);
  std::string listing;
  for (std::size_t i = 0; i < spans.size();) {
    const sector_span& page = spans[i];
    std::size_t end = i + 1;
    if (is_unreadable(shape, page)) {
      while (page.count == shape.sector_size && end < spans.size() &&
             is_unreadable(shape, spans[end]) && spans[end].count == shape.sector_size) {
        ++end;
      }
      listing += unreadable_page(shape.name, page.sector, spans[end - 1].sector, page.count, {},
                                 named_size(shape));
      i = end;
      continue;
    }
    while (shape.squeeze && end < spans.size() && same_sector(data, spans[end], page) &&
           !is_unreadable(shape, spans[end])) {
      ++end;
    }
    std::string text =
        page_of(shape.name, page.sector, data.data() + page.at, page.count, named_size(shape));
    if (end > i + 1) {
      text.insert(text.size() - 1,
                  repeat_line(spans[i + 1].sector, spans[end - 1].sector, page.sector));
    }
    listing += text;
    i = end;
  }
  return listing;
}

/// Every LF written as CR LF, as the Windows build's text stream does.
inline std::string with_crs_before_lfs(std::string_view listing) {
  std::string converted;
  for (const char c : listing) {
    if (c == '\n') converted += '\r';
    converted += c;
  }
  return converted;
}

/// Every CR removed.
inline std::string without_crs(std::string_view listing) {
  std::string converted;
  for (const char c : listing) {
    if (c != '\r') converted += c;
  }
  return converted;
}

inline std::vector<unsigned char> random_bytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<unsigned char> bytes(size);
  std::generate(bytes.begin(), bytes.end(),
                [&random] { return static_cast<unsigned char>(random()); });
  return bytes;
}

/// What the parser made of a listing.
struct parse_result {
  std::vector<restored_page> pages;
  listing_error error;
  bool finished;        // ended between pages, no fault
  listing_tally tally;  // of the pages read
};

/// Reads `listing`, of sectors of `sector_size` bytes, in chunks whose sizes `next_size` gives in
/// turn (at least 1 each), each in a buffer of its own so that a read past a chunk's end shows
/// under AddressSanitizer.
inline parse_result parse_in_pieces(std::string_view listing,
                                    const std::function<std::size_t()>& next_size,
                                    const listing_bounds& bounds = {}) {
  listing_parser parser = make_listing_parser(bounds);
  parse_result result{};
  for (std::size_t at = 0; at < listing.size() && parser.error.fault == listing_fault::none;) {
    const std::string_view piece = listing.substr(at, std::max<std::size_t>(next_size(), 1));
    at += piece.size();
    const std::vector<char> chunk(piece.begin(), piece.end());
    std::string_view rest(chunk.data(), chunk.size());
    while (!rest.empty() && parser.error.fault == listing_fault::none) {
      const parse_step step = parse_listing(parser, rest);
      rest.remove_prefix(step.consumed);
      if (step.page_ready) result.pages.push_back(parser.page);
    }
  }
  result.finished = finish_listing(parser);
  result.error = parser.error;
  result.tally = parser.tally;
  return result;
}

/// Bounds of sectors of `sector_size` bytes, the rest as by default.
inline listing_bounds sized(std::uint64_t sector_size) {
  listing_bounds bounds;
  bounds.sector_size = sector_size;
  return bounds;
}

/// Bounds of sectors of `sector_size` bytes given by --sector-size, which the listing must have.
inline listing_bounds given_size(std::uint64_t sector_size) {
  listing_bounds bounds = sized(sector_size);
  bounds.size_given = true;
  return bounds;
}

/// Reads `listing` in chunks of `chunk_size` bytes, for an OUTPUT with `bounds`.
inline parse_result parse_in_chunks(std::string_view listing, std::size_t chunk_size,
                                    const listing_bounds& bounds = {}) {
  return parse_in_pieces(
      listing, [chunk_size] { return chunk_size; }, bounds);
}

/// What stands for the bytes of sectors that could not be read in bytes_of.
inline constexpr unsigned char UNREADABLE_BYTE = 0xee;

/// The bytes the pages stand for, in order, repeats included; sectors that could not be read
/// are UNREADABLE_BYTE throughout.
inline std::vector<unsigned char> bytes_of(const std::vector<restored_page>& pages) {
  std::vector<unsigned char> bytes;
  for (const auto& page : pages) {
    for (std::uint64_t sector = page.first; sector <= page.last; ++sector) {
      if (page.unreadable_line != 0) {
        bytes.insert(bytes.end(), page.count, UNREADABLE_BYTE);
      } else {
        bytes.insert(bytes.end(), page.bytes.begin(),
                     page.bytes.begin() + static_cast<std::ptrdiff_t>(page.count));
      }
      if (sector == page.last) break;
    }
  }
  return bytes;
}

/// `data` with the sectors that `shape` calls unreadable made UNREADABLE_BYTE throughout.
inline std::vector<unsigned char> with_unreadable_marked(std::vector<unsigned char> data,
                                                         const listing_shape& shape) {
  for (const sector_span& span : cut_into_sectors(data.size(), shape)) {
    if (is_unreadable(shape, span)) {
      std::fill_n(data.begin() + static_cast<std::ptrdiff_t>(span.at), span.count, UNREADABLE_BYTE);
    }
  }
  return data;
}
