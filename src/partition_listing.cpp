/*
 * Reads the partition layout of an input and turns a sector selection inside a partition into a
 * range on the disk. Both lookups go through one reading step, which keeps an unsuitable input
 * apart from a failed read so that each gets its own message. They report the failure themselves
 * and return nothing, so a caller need only stop. Writing the finished text to a descriptor is
 * separate and reports nothing, handing back an errno instead.
 */
#include "partition_listing.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "console.h"

namespace {

/// What reading the layout ended with.
struct layout_reading {
  // Empty when the reading failed; only then do the other two fields matter.
  std::optional<disk_layout> layout;
  bool not_a_disk = false;
  int error = 0;  ///< the errno of a failed read
};

layout_reading read_layout(const input_file& input, std::uint32_t sector_size) {
  const file_kind kind = input.identity.kind;
  // Decided from the kind alone, before any read is tried.
  if (kind != file_kind::regular && kind != file_kind::block_device) return {std::nullopt, true, 0};
  int error = 0;
  const read_bytes read = [&input, &error](std::uint64_t offset, unsigned char* out,
                                           std::size_t size) {
    return read_at(input, offset, out, size, error);
  };
  // A regular file whose size reads as 0 is empty as far as a table goes.
  disk_layout layout = read_disk_layout(read, input.size.value_or(0), sector_size);
  // `error` is filled in by the reads through the lambda's reference, and is passed on only when
  // the layout says that a read failed.
  if (layout.read_failed) return {std::nullopt, false, error};
  return {layout, false, 0};
}

/// Reports why there is no layout; the failure status.
int no_layout(const layout_reading& reading, std::string_view name) {
  if (reading.not_a_disk) {
    return fail_because("Can't open ", name, {0, "partitions need a file or a disk"});
  }
  return fail_because("Read error on ", name, {reading.error});
}

}  // namespace

std::optional<disk_layout> input_layout(const input_file& input, std::string_view name,
                                        std::uint32_t sector_size) {
  const layout_reading reading = read_layout(input, sector_size);
  if (!reading.layout) {
    // The status is dropped: the message is out, and the empty result tells the caller to stop.
    no_layout(reading, name);
    return std::nullopt;
  }
  // The reads succeeded but found nothing to list, which is reported apart from a read error.
  if (reading.layout->kind == layout_kind::none) {
    fail("No partition table on ", name);
    return std::nullopt;
  }
  return reading.layout;
}

std::optional<sector_range> partition_range(const input_file& input, std::string_view name,
                                            const partition_selection& wanted,
                                            std::uint32_t sector_size) {
  const layout_reading reading = read_layout(input, sector_size);
  if (!reading.layout) {
    no_layout(reading, name);
    return std::nullopt;
  }
  // The sector size must be the one the layout was read with. A missing table needs no test before
  // this, as it comes back as an outcome.
  const partition_sectors found =
      find_partition_sectors(*reading.layout, wanted.number, wanted.within, sector_size);
  std::string partition = "p";
  partition += std::to_string(wanted.number);
  switch (found.outcome) {
    case partition_lookup::found:
      return found.range;
    case partition_lookup::no_table:
      fail("No partition table on ", name);
      break;
    case partition_lookup::no_partition:
      fail("No partition ", partition, " on " + std::string(name));
      break;
    case partition_lookup::past_partition_end:
      // The number quoted is the one from the selection, not a sector of the disk.
      fail("Sector " + std::to_string(wanted.within.first) + " is past the end of ", partition);
      break;
  }
  return std::nullopt;
}

// One write may take only part of the text: if 60 of 100 bytes go out, the next turn offers the
// other 40. Empty text succeeds without a write.
int write_table(int fd, std::string_view text) {
  while (!text.empty()) {
    const auto got = write(fd, text.data(), static_cast<unsigned>(text.size()));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    // A write that takes nothing sets no errno and would repeat forever, so it counts as an I/O
    // error.
    if (got == 0) return EIO;
    text.remove_prefix(static_cast<std::size_t>(got));
  }
  return 0;
}
