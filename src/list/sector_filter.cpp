/*
 * Decides which sectors of a listing pass: all of them, those touched by a pattern match, or those
 * that differ from another input. A filter holds its kind and the state of at most one of the find
 * and compare filters, and the functions here dispatch on that kind. Pieces and gaps are fed in
 * stream order, then the end is signalled once, and the report turns the accumulated counts into
 * messages and an exit status. Each feeding call replaces the list of passed sectors, so a caller
 * must use it before the next call.
 */
#include "list/sector_filter.h"

#include <unistd.h>

#include <array>
#include <cstdlib>

#include "system/sector_reader.h"

sector_filter all_sectors() {
  // Neither optional is filled for this kind, so code elsewhere checks the kind before
  // dereferencing one.
  return {filter_kind::all, std::nullopt, std::nullopt, {}};
}

sector_filter finding(const byte_pattern& pattern, std::size_t sector_size, std::uint64_t start) {
  return {filter_kind::found, make_find_filter(pattern, sector_size, start), std::nullopt, {}};
}

sector_filter comparing(input_file& other, std::string shown_name, bool keep_going,
                        std::size_t sector_size, std::uint64_t start) {
  return {filter_kind::differing,
          std::nullopt,
          make_compare_filter(other, std::move(shown_name), keep_going, sector_size, start),
          {}};
}

// A pattern that can match zeros alone would match inside a hole, so its zeros must be searched;
// any other pattern can only touch a hole's edges.
bool filter_skips_holes(const sector_filter& filter) {
  switch (filter.kind) {
    case filter_kind::found:
      return !matches_zeros(filter.find->search.pattern);
    case filter_kind::differing:
      return true;
    case filter_kind::all:
      break;
  }
  return false;
}

std::size_t filter_read_block(const sector_filter& filter) {
  return filter.kind == filter_kind::found ? LARGE_READ_BLOCK : READ_BLOCK;
}

// Returns how many of the `count` sectors were dealt with. Finding takes them all, while comparing
// passes on its own count, which the caller must respect. For the unfiltered kind `passed` stays
// empty even though every sector passes.
std::uint64_t filter_piece(sector_filter& filter, std::uint64_t first_sector,
                           const unsigned char* bytes, std::uint64_t count) {
  filter.passed.clear();
  if (filter.kind == filter_kind::found) {
    find_in_piece(*filter.find, first_sector, bytes, count, filter.passed);
    return count;
  }
  if (filter.kind == filter_kind::differing) {
    return compare_piece(*filter.compare, first_sector, bytes, count, filter.passed);
  }
  return count;
}

// The sector number is not needed, since neither filter is given it. A find may still add sectors
// to `passed` here; a compare is not handed the list.
void filter_gap(sector_filter& filter, std::uint64_t /*sector*/, std::size_t count) {
  filter.passed.clear();
  if (filter.kind == filter_kind::found) find_across_gap(*filter.find, count, filter.passed);
  if (filter.kind == filter_kind::differing) compare_across_gap(*filter.compare, count);
}

void filter_end(sector_filter& filter, const sector_reader& reader, bool complete) {
  filter.passed.clear();
  // False when reading stopped before the requested range did, for instance because the input ran
  // out.
  const bool range_ended = reader.position >= reader.end;
  if (filter.kind == filter_kind::found) {
    // From a file or disk a match that starts in the range may end past it.
    std::array<unsigned char, PATTERN_LIMIT> after{};
    std::size_t size = 0;
    if (complete && range_ended && reader.input->seekable) {
      // A match starting on the range's last byte needs length − 1 more: for a 4-byte pattern and
      // a range ending at 1024, one at 1023 needs bytes 1024 to 1026. A short read just gives a
      // smaller `size`.
      size =
          read_at(*reader.input, reader.end, after.data(), filter.find->search.pattern.length - 1)
              .bytes;
#ifdef _WIN32
      // There the look moved the descriptor: standard input's own file is left where the
      // range ends, as without it.
      lseek(reader.input->fd, static_cast<off_t>(reader.input->start + reader.end), SEEK_SET);
#endif
    }
    // Called even with no bytes to look at, so the find filter always learns that the stream is
    // over.
    find_at_end(*filter.find, after.data(), size, filter.passed);
  }
  if (filter.kind == filter_kind::differing) {
    // The flag is set only for a complete run that stopped short of the range's end. Where the
    // range itself was the limit, bytes beyond it in the other input do not count as a difference.
    compare_at_end(*filter.compare, complete && !range_ended);
  }
}

bool filter_failed(const sector_filter& filter) {
  return filter.kind == filter_kind::differing && filter.compare->error != 0;
}

// cppcheck-suppress constParameter ; the compare's reads are closed through it
void end_filter(sector_filter& filter) {
  if (filter.compare) end_compare_filter(*filter.compare);
}

namespace {

// The words bring their own leading space: 1 gives "1 time", 0 and 2 give "0 times" and "2 times".
std::string counted(std::uint64_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + std::string(n == 1 ? one : many);
}

std::vector<std::string> summary(const sector_filter& filter, std::string_view input_name,
                                 std::string_view other_name) {
  std::vector<std::string> lines;
  if (filter.kind == filter_kind::found) {
    const find_filter& find = *filter.find;
    if (find.matches == 0) {
      lines.push_back("Not found in " + std::string(input_name));
    } else {
      // Matches and sectors are counted apart, as one sector may hold several matches and one
      // match may span sectors.
      lines.push_back("Found " + counted(find.matches, " time", " times") + " in " +
                      counted(find.sectors, " sector", " sectors"));
    }
  }
  if (filter.kind == filter_kind::differing) {
    const compare_filter& compare = *filter.compare;
    lines.push_back(compare.differing == 0
                        ? std::string("No sector differs")
                        : counted(compare.differing, " sector differs", " sectors differ"));
    if (compare.goes_on) {
      lines.push_back(std::string(other_name) + " goes on past the end of " +
                      std::string(input_name));
    }
  }
  return lines;
}

// Finding succeeds on at least one match; comparing succeeds only with no differing sector and no
// surplus in the other input.
bool succeeded(const sector_filter& filter) {
  if (filter.kind == filter_kind::found) return filter.find->matches > 0;
  if (filter.kind == filter_kind::differing) {
    return filter.compare->differing == 0 && !filter.compare->goes_on;
  }
  return true;
}

}  // namespace

int report_filter(const console& to, const sector_filter& filter, std::string_view input_name,
                  std::string_view other_name) {
  for (const std::string& line : summary(filter, input_name, other_name)) fail(to, "", line);
  int status = succeeded(filter) ? EXIT_SUCCESS : EXIT_FAILURE;
  // Only a compare has a second input whose read errors can override the status; for other kinds
  // `compare` is empty and must not be dereferenced.
  if (filter.kind != filter_kind::differing) return status;
  const compare_filter& compare = *filter.compare;
  // An error that ended the compare takes precedence over the count of unreadable sectors, so at
  // most one read error is reported. Either replaces the status, even when no sector differed.
  if (compare.error != 0) {
    status = fail_because(to, "Read error on ", other_name, {compare.error});
  } else if (compare.unreadable > 0) {
    status =
        fail_because(to, "Read error on ", other_name, {compare.unreadable_errno},
                     ": " + std::to_string(compare.unreadable) +
                         (compare.unreadable == 1 ? " sector" : " sectors") + " could not be read");
  }
  return status;
}
