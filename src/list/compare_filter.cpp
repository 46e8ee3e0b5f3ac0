#include "list/compare_filter.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "list/compare.h"
#include "list/listing_limits.h"
#include "list/page_format.h"
#include "list/sector_lines.h"

namespace {

/// A hole of FILE is compared this much at a time: whole sectors of every size.
constexpr std::size_t COMPARE_BLOCK = MAX_SECTOR_SIZE;
constexpr std::array<unsigned char, COMPARE_BLOCK> ZEROS{};

void pass_differing(compare_filter& filter, std::uint64_t sector, const unsigned char* bytes,
                    std::size_t count, std::size_t other_bytes, const unsigned char* other,
                    std::vector<passed_sector>& passed) {
  std::string line(page_format::differs_line_capacity(filter.shown_name.size()), '\0');
  if (other_bytes < count) {
    line.resize(render_other_ends_line(line.data(), filter.shown_name, other_bytes));
  } else {
    const sector_difference difference = compare_sector(bytes, other, count);
    if (difference.bytes == 0) return;
    line.resize(
        render_differs_line(line.data(), filter.shown_name, difference.bytes, difference.first));
  }
  ++filter.differing;
  // OTHER's bytes stand under FILE's on the page, so the listing holds what OTHER held.
  passed.push_back({sector, bytes, count, std::move(line), {}, other, other_bytes});
}

/// OTHER's sector `sector` could not be read for `error`: FILE's page says so, with keep_going;
/// false where it ends the listing.
bool pass_unreadable(compare_filter& filter, std::uint64_t sector, const unsigned char* bytes,
                     std::size_t count, int error, std::vector<passed_sector>& passed) {
  if (!filter.keep_going) {
    filter.error = error;
    return false;
  }
  if (filter.unreadable++ == 0) filter.unreadable_errno = error;
  std::string line(page_format::other_unreadable_line_capacity(filter.shown_name.size()), '\0');
  line.resize(
      render_other_unreadable_line(line.data(), sector, filter.shown_name, std::strerror(error)));
  passed.push_back({sector, bytes, count, std::move(line), {}, nullptr, 0, true});
  return true;
}

/// Where OTHER's hole at `offset` ends (`offset` where it holds data there, or does not tell).
std::uint64_t hole_end(compare_filter& filter, std::uint64_t offset) {
  if (offset >= filter.hole_from && offset < filter.hole_to) return filter.hole_to;
#ifdef SEEK_DATA
  const input_file& other = *filter.other;
  if (!filter.knows_holes || !other.size || offset >= *other.size) return offset;
  const off_t kept = lseek(other.fd, 0, SEEK_CUR);
  const off_t data = lseek(other.fd, static_cast<off_t>(other.start + offset), SEEK_DATA);
  const int error = errno;
  // Standard input's own file is read on from where it stands by whoever comes next.
  if (kept >= 0) lseek(other.fd, kept, SEEK_SET);
  if (data < 0 && error != ENXIO) {
    filter.knows_holes = false;
    return offset;
  }
  filter.hole_from = offset;
  filter.hole_to = data < 0 ? *other.size : static_cast<std::uint64_t>(data) - other.start;
  return filter.hole_to;
#else
  filter.knows_holes = false;
  return offset;
#endif
}

/// Compares FILE's sectors in `bytes` (or zeros) with OTHER's bytes at the same offsets, reading
/// sector by sector after a failed read. False where OTHER's read error ends the listing.
bool compare_block(compare_filter& filter, std::uint64_t first_sector, const unsigned char* bytes,
                   std::size_t count, std::vector<passed_sector>& passed) {
  const unsigned char* file = bytes != nullptr ? bytes : ZEROS.data();
  const std::uint64_t at = filter.file_end;
  if (filter.block.size() < count) filter.block.resize(count);
  unsigned char* other = filter.block.data();
  const read_at_result read = read_at(*filter.other, at, other, count);
  if (read.error == 0 && read.bytes == count && std::memcmp(file, other, count) == 0) return true;
  const input_file& source = *filter.other;
  const std::size_t sector_size = filter.sector_size;
  for (std::size_t offset = 0; offset < count; offset += sector_size) {
    const std::uint64_t sector = first_sector + offset / sector_size;
    const std::size_t size = std::min(sector_size, count - offset);
    std::size_t held = read.bytes > offset ? std::min(size, read.bytes - offset) : 0;
    if (held < size && read.error != 0) {
      // Past the failure each sector is read on its own: those that read are compared.
      const long got =
          reread(filter.rereads, {source.fd, source.identity.kind, source.start, sector_size},
                 at + offset, other + offset, size);
      if (got < 0) {
        if (!pass_unreadable(filter, sector, file + offset, size, errno, passed)) return false;
        continue;
      }
      held = static_cast<std::size_t>(got);
    }
    pass_differing(filter, sector, file + offset, size, held, other + offset, passed);
  }
  return true;
}

}  // namespace

compare_filter make_compare_filter(input_file& other, std::string shown_name, bool keep_going,
                                   std::size_t sector_size, std::uint64_t start) {
  return {&other,
          sector_size,
          std::move(shown_name),
          keep_going,
          std::vector<unsigned char>(COMPARE_BLOCK),
          {},
          0,
          0,
          other.identity.kind == file_kind::regular,
          0,
          0,
          0,
          0,
          start,
          false};
}

void end_compare_filter(compare_filter& filter) {
  end_rereads(filter.rereads);
}

std::uint64_t compare_piece(compare_filter& filter, std::uint64_t first_sector,
                            const unsigned char* bytes, std::uint64_t count,
                            std::vector<passed_sector>& passed) {
  // Where FILE's bytes stand: a pipe's sectors are its reads, and its short ones are listed (and
  // restored) back to back, so the offset is the bytes taken so far, not the sector's number.
  const std::uint64_t at = filter.file_end;
  std::uint64_t taken = count;
  if (bytes == nullptr) {
    // A hole of FILE against one of OTHER: nothing to read on either side.
    const std::uint64_t holes =
        (std::min(hole_end(filter, at), at + count) - at) / filter.sector_size;
    if (holes > 0) {
      filter.file_end = at + holes * filter.sector_size;
      return holes * filter.sector_size;
    }
    taken = std::min<std::uint64_t>(count, COMPARE_BLOCK);
  }
  if (compare_block(filter, first_sector, bytes, static_cast<std::size_t>(taken), passed)) {
    filter.file_end = at + taken;
  }
  return taken;
}

void compare_across_gap(compare_filter& filter, std::size_t count) {
  filter.file_end += count;
}

void compare_at_end(compare_filter& filter, bool file_ended) {
  if (!file_ended) return;
  unsigned char byte = 0;
  filter.goes_on = read_at(*filter.other, filter.file_end, &byte, 1).bytes == 1;
}
