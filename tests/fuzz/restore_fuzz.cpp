// Fuzzing the listing parser. The first byte chooses what the rest is:
//
//   even: a listing, random or mutated. It must never crash, and reading it in chunks (sizes
//         from the second byte on) must give what reading it whole gives, with bounds (gaps
//         allowed or not, an end anywhere, the sector size, given or not, --undo) chosen by the
//         second byte; no page may end past them. Checked in pieces on threads, cut after any form
//         feed, it must give what one parser gives; written in pieces on threads (where its pages
//         hold a few MiB at most), it must leave OUTPUT as one parser writing it leaves it.
//   odd:  the makings of a listing: 1 byte of name length, the name (LF, CR and FF in it turned
//         into other bytes), 8 bytes of first sector, 1 byte of form (squeeze; line ends kept,
//         CR before every LF, or CRs removed; sectors that could not be read, none or some),
//         1 byte seeding the sector lengths, the unreadable sectors and chunk sizes, then the
//         data; with the form's top bit, a sector size of 512 << n drawn first from the seed,
//         and the banner and prompts before the pages and line ends, blanks and closing
//         messages after them. The rendered listing must restore to exactly
//         the data, the unreadable sectors as pages without bytes in their places; followed by
//         a second listing of the data from another first sector, it must be checked in pieces
//         as one parser reads it. Its headers name a size other than 512, and another size
//         given is refused; in the old form (the seed's choice) they name none, and it restores
//         at the size given only where a page is longer than 512 bytes. A quarter of them end
//         each page with blocks of fields, which the restore passes over.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "restore/check.h"
#include "restore/parser.h"
#include "support/listing_builder.h"
#include "support/pieces_writer.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

bool same_tally(const listing_tally& a, const listing_tally& b) {
  return a.sectors == b.sectors && a.bytes == b.bytes && a.unreadable == b.unreadable &&
         a.differing_lines == b.differing_lines;
}

// What the pages handed back hold for OUTPUT, counted from them; the parser's count of lines
// whose characters differ is taken as it is.
listing_tally tally_of(const parse_result& result) {
  listing_tally tally{0, 0, 0, result.tally.differing_lines};
  for (const restored_page& page : result.pages) {
    const std::uint64_t sectors = page.last - page.first + 1;
    if (page.unreadable_line != 0) {
      tally.unreadable += sectors;
    } else {
      tally.sectors += sectors;
      tally.bytes += sectors * page.count;
    }
  }
  return tally;
}

bool same_pages(const parse_result& a, const parse_result& b) {
  if (!same_tally(a.tally, b.tally) || a.finished != b.finished || a.error.line != b.error.line ||
      a.error.fault != b.error.fault || a.error.size != b.error.size ||
      a.error.hint != b.error.hint || a.pages.size() != b.pages.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.pages.size(); ++i) {
    const restored_page& p = a.pages[i];
    const restored_page& q = b.pages[i];
    if (p.first != q.first || p.last != q.last || p.count != q.count ||
        p.unreadable_line != q.unreadable_line ||
        (p.unreadable_line == 0 && std::memcmp(p.bytes.data(), q.bytes.data(), p.count) != 0)) {
      return false;
    }
  }
  return true;
}

// Every page ends within the bounds, and only a seeking OUTPUT gets pages apart.
bool within(const parse_result& result, const listing_bounds& bounds) {
  return std::all_of(result.pages.begin(), result.pages.end(), [&](const restored_page& page) {
    const std::uint64_t sectors = page.last - page.first + 1;
    return (bounds.gaps_allowed || !page.skips) && page.offset <= bounds.end &&
           sectors <= (bounds.end - page.offset) / page.count;
  });
}

// The check in pieces finds the fault one parser finds, or passes with the same notes.
bool checks_alike(std::string_view listing, const listing_bounds& bounds, const parse_result& whole,
                  const check_threads& threads) {
  const listing_check found =
      check_listing_text({listing, nullptr, nullptr, nullptr}, bounds, threads);
  if (found.passed != whole.finished || found.interrupted || found.error.line != whole.error.line ||
      found.error.fault != whole.error.fault) {
    return false;
  }
  if (!found.passed) return true;
  std::uint64_t unreadable = 0;
  std::uint64_t skip = 0;
  for (const restored_page& page : whole.pages) {
    if (unreadable == 0) unreadable = page.unreadable_line;
    if (skip == 0 && page.skips) skip = page.header_line;
  }
  return found.unreadable == unreadable && found.skip == skip &&
         same_tally(found.tally, whole.tally);
}

// Bytes the pages put into OUTPUT or pass over, to the end of the last: the fuzzer writes only
// listings of a few MiB.
std::uint64_t reach(const parse_result& result) {
  std::uint64_t end = 0;
  std::uint64_t at = 0;
  for (const restored_page& page : result.pages) {
    const std::uint64_t sectors = page.last - page.first + 1;
    if (page.skips || at == 0) at = page.offset;
    if (sectors > (std::uint64_t{1} << 32) / std::max<std::size_t>(page.count, 1))
      return UINT64_MAX;
    at += sectors * page.count;
    end = std::max(end, at);
  }
  return end;
}

// Written in pieces on threads, the listing leaves OUTPUT as one parser leaves it, and ends
// alike: the same bytes, the same fault on the same line.
bool writes_alike(std::string_view listing, const listing_bounds& bounds, unsigned threads,
                  std::size_t piece) {
  const written_file one = write_in_pieces(listing, bounds, 1, WRITE_PIECE);
  const written_file many = write_in_pieces(listing, bounds, threads, piece);
  return one.result == many.result && one.error.line == many.error.line &&
         one.error.fault == many.error.fault && one.content == many.content;
}

void fuzz_listing(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return;
  const unsigned seed = data[1];
  const std::string_view listing(reinterpret_cast<const char*>(data + 2), size - 2);
  listing_bounds bounds;
  bounds.gaps_allowed = (seed & 1) != 0;
  if ((seed & 2) != 0) bounds.end = std::uint64_t{seed} << (seed % 56);
  if ((seed & 0x80) != 0) bounds.sector_size = SECTOR_SIZE << (seed / 8 % 8);
  bounds.size_given = (seed & 0x40) != 0;
  // --undo, which needs an OUTPUT that seeks; only one parser judges it, as the restore does.
  bounds.undo = (seed & 0x21) == 0x21;
  const parse_result whole = parse_in_chunks(listing, listing.size() + 1, bounds);
  std::mt19937 random(seed);
  const parse_result pieces = parse_in_pieces(
      listing, [&random] { return 1 + random() % 97; }, bounds);
  check(same_pages(whole, pieces));
  if (!bounds.undo) check(checks_alike(listing, bounds, whole, check_threads{1 + seed % 7, 1}));
  check(whole.finished == (whole.error.fault == listing_fault::none));
  check(within(whole, bounds));
  check(same_tally(whole.tally, tally_of(whole)));
  if (!whole.finished) check(whole.error.line >= 1);
  // An --undo listing is written by one parser, as it is checked by one.
  if (!bounds.undo && reach(whole) <= (std::uint64_t{4} << 20)) {
    check(writes_alike(listing, bounds, 2 + seed % 3, 1 + seed * 13 % 3000));
  }
}

// What a listing saved through standard output may hold around its pages.
constexpr std::string_view BEFORE[] = {
    "",
    "tulvo 1.0.0 - sector lister\nThis program lists a file in HEX and ASCII.\n\n",
    "tulvo 1.0.0 - sector lister\nThis program lists a file in HEX and ASCII.\n\n"
    "Enter filename: Enter output device: ",
    "Enter output file: ",
};
constexpr std::string_view AFTER[] = {
    "\n",
    "\r\n",
    "\r",
    " \t\n\n",
    "Read error on F\n",
    "Write error on F",
    "Read error on F: 2 sectors could not be read\n\r\n",
    "Found 1 time in 1 sector\n",
};

// The bounds a listing of `shape` restores with: its own size from its headers, or in the old
// form the size given.
listing_bounds restore_bounds(const listing_shape& shape) {
  return shape.old_form ? given_size(shape.sector_size) : listing_bounds{};
}

// A listing whose headers name its size is refused where another is given; one in the old form
// at a larger size, where no page shows it. False where the listing is not to restore.
bool check_sizes(const std::string& listing, const std::vector<unsigned char>& bytes,
                 const listing_shape& shape, std::size_t chunk, std::uint64_t other) {
  if (bytes.empty()) return true;
  const auto spans = cut_into_sectors(bytes.size(), shape);
  const bool long_page = std::any_of(spans.begin(), spans.end(),
                                     [](const sector_span& s) { return s.count > SECTOR_SIZE; });
  if (shape.old_form && shape.sector_size > SECTOR_SIZE && !long_page) {
    const parse_result refused = parse_in_chunks(listing, chunk, restore_bounds(shape));
    check(!refused.finished && refused.error.fault == listing_fault::listed_with_other_size &&
          refused.error.size == SECTOR_SIZE);
    return false;
  }
  if (!shape.old_form && shape.sector_size != SECTOR_SIZE) {
    const parse_result given = parse_in_chunks(listing, chunk, given_size(other));
    if (other == shape.sector_size) {
      check(given.finished);
    } else {
      check(!given.finished && given.error.fault == listing_fault::listed_with_other_size &&
            given.error.size == shape.sector_size);
    }
  }
  return true;
}

// `listing` with blocks of fields before each form feed, as --fields ends a page: one to three
// blocks, each of a title, a field that starts at the page's first byte and perhaps a check.
std::string with_field_blocks(const std::string& listing, unsigned seed) {
  std::string blocks;
  for (unsigned i = 0; i <= seed % 3; ++i) {
    blocks += "\n Fields of the block " + std::to_string(i) + "\r\n";
    if ((seed >> (2 + i) & 1U) != 0) blocks += " ! a check\r\n";
    blocks += " = 000-" + std::string(i == 1 ? "fff" : "000") + "  field: \"value\"\r\n";
  }
  std::string out;
  for (const char c : listing) {
    if (c == '\f') out += blocks;
    out += c;
  }
  return out;
}

void fuzz_round_trip(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return;
  const std::size_t name_length = std::min<std::size_t>(data[0], size - 1);
  std::string name(reinterpret_cast<const char*>(data + 1), name_length);
  std::replace_if(
      name.begin(), name.end(), [](char c) { return c == '\n' || c == '\r' || c == '\f'; }, '_');
  data += 1 + name_length;
  size -= 1 + name_length;
  if (size < 10) return;
  std::uint64_t first = 0;
  std::memcpy(&first, data, sizeof first);
  const unsigned form = data[8];
  std::mt19937 random(data[9]);
  const std::vector<unsigned char> bytes(data + 10, data + size);

  listing_shape shape;
  shape.name = name;
  shape.squeeze = (form & 1) != 0;
  if ((form & 0x80) != 0) shape.sector_size = SECTOR_SIZE << (random() % 8);
  shape.old_form = (data[9] & 0x10) != 0;
  const std::size_t sector_size = shape.sector_size;
  for (std::size_t total = 0; total < bytes.size(); total += shape.lengths.back()) {
    shape.lengths.push_back(random() % 4 == 0 ? 1 + random() % sector_size : sector_size);
  }
  // The last sector must end within the largest file: one sector per length at most.
  const std::uint64_t sectors = shape.lengths.size();
  const std::uint64_t highest_first = MAX_FILE_END / sector_size - sectors;
  shape.first = std::clamp<std::uint64_t>(first, 1, highest_first);
  if ((form & 0x40) != 0) {
    for (std::uint64_t i = 0; i < sectors; ++i) {
      if (random() % 3 == 0) shape.unreadable.push_back(shape.first + i);
    }
  }

  std::string listing = listing_of(bytes, shape);
  if (random() % 4 == 0) listing = with_field_blocks(listing, random());
  if (form / 2 % 3 == 1) listing = with_crs_before_lfs(listing);
  if (form / 2 % 3 == 2) listing = without_crs(listing);
  if ((form & 0x80) != 0) {
    listing = std::string(BEFORE[random() % std::size(BEFORE)]) + listing;
    if (!bytes.empty()) listing += AFTER[random() % std::size(AFTER)];
  }
  const std::size_t chunk = 1 + random() % 500;
  if (!check_sizes(listing, bytes, shape, chunk, SECTOR_SIZE << (random() % 8))) return;
  const parse_result result = parse_in_pieces(
      listing, [&random] { return 1 + random() % 300; }, restore_bounds(shape));
  check(result.finished);
  check(bytes_of(result.pages) == with_unreadable_marked(bytes, shape));
  check(result.pages.empty() || result.pages.front().first == shape.first);
  // The lister's own character columns show their cells; every sector is counted once.
  check(result.tally.differing_lines == 0);
  check(same_tally(result.tally, tally_of(result)));
  check(result.tally.sectors + result.tally.unreadable == sectors);

  // A second listing after it, from a sector that follows, skips some, repeats or falls: the
  // check in pieces must find what one parser finds wherever they meet.
  listing_shape second = shape;
  const std::uint64_t next = shape.first + sectors;
  const std::uint64_t starts[] = {next, next + 1 + random() % 1000, shape.first,
                                  1 + random() % next};
  second.first = std::min(starts[random() % std::size(starts)], highest_first);
  const std::string both = listing + listing_of(bytes, second);
  listing_bounds bounds = restore_bounds(shape);
  bounds.gaps_allowed = random() % 2 == 0;
  const parse_result whole = parse_in_chunks(both, both.size() + 1, bounds);
  check(
      checks_alike(both, bounds, whole, check_threads{1 + static_cast<unsigned>(random() % 8), 1}));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  if (data[0] % 2 == 0) {
    fuzz_listing(data + 1, size - 1);
  } else {
    fuzz_round_trip(data + 1, size - 1);
  }
  return 0;
}
