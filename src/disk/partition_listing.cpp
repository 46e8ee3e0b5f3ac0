#include "disk/partition_listing.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "disk/disk_structures.h"
#include "system/console.h"

namespace {

/// What reading the layout ended with.
struct layout_reading {
  std::optional<disk_layout> layout;  ///< none: not a disk, or the table cannot be known
  bool not_a_disk = false;
  int error = 0;  ///< the errno of the first read that failed
};

/// Reads the input's bytes, failing where `rescued` left a sector unread; the errno of the first
/// read that failed goes to `first_error`.
read_bytes input_reader(const input_file& input, std::uint32_t sector_size,
                        const rescue_map* rescued, int& first_error, bool& failed) {
  return [&input, sector_size, rescued, &first_error, &failed](
             std::uint64_t offset, unsigned char* out, std::size_t size) {
    int error = 0;
    // A sector the rescue left unread is one that could not be read.
    if (rescued != nullptr &&
        !sectors_rescued(*rescued, offset, size, sector_size, input.size.value_or(0))) {
      error = EIO;
    } else if (read_at(input, offset, out, size, error)) {
      return true;
    }
    if (!failed) first_error = error;
    failed = true;
    return false;
  };
}

/// The layout, and with `identify` what starts each partition.
layout_reading read_layout(const input_file& input, std::uint32_t sector_size, bool identify,
                           const rescue_map* rescued) {
  const file_kind kind = input.identity.kind;
  if (kind != file_kind::regular && kind != file_kind::block_device) return {std::nullopt, true, 0};
  int first_error = 0;
  bool failed = false;
  const read_bytes read = input_reader(input, sector_size, rescued, first_error, failed);
  // A regular file whose size reads as 0 is empty as far as a table goes.
  disk_layout layout = read_disk_layout(read, input.size.value_or(0), sector_size);
  if (layout.read_failed) return {std::nullopt, false, first_error};
  if (identify) identify_partitions(read, layout);
  return {layout, false, first_error};
}

/// Reports why there is no layout; the failure status.
int no_layout(const console& to, const layout_reading& reading, std::string_view name) {
  if (reading.not_a_disk) {
    return fail_because(to, "Can't open ", name, {0, "partitions need a file or a disk"});
  }
  return fail_because(to, "Read error on ", name, {reading.error});
}

}  // namespace

std::optional<input_partitions> input_layout(const console& to, const input_file& input,
                                             std::string_view name, std::uint32_t sector_size,
                                             const rescue_map* rescued) {
  const layout_reading reading = read_layout(input, sector_size, true, rescued);
  if (!reading.layout) {
    no_layout(to, reading, name);
    return std::nullopt;
  }
  if (reading.layout->kind == layout_kind::none) {
    fail(to, "No partition table on ", name);
    return std::nullopt;
  }
  return input_partitions{*reading.layout, reading.error};
}

int table_status(const console& to, const input_partitions& partitions, std::string_view name) {
  if (!layout_incomplete(partitions.layout)) return EXIT_SUCCESS;
  return fail_because(to, "Read error on ", name, {partitions.error});
}

std::optional<sector_range> partition_range(const console& to, const input_file& input,
                                            std::string_view name,
                                            const partition_selection& wanted,
                                            std::uint32_t sector_size, const rescue_map* rescued) {
  // Only the table: what starts the partitions is not needed to list one.
  const layout_reading reading = read_layout(input, sector_size, false, rescued);
  if (!reading.layout) {
    no_layout(to, reading, name);
    return std::nullopt;
  }
  const partition_sectors found =
      find_partition_sectors(*reading.layout, wanted.number, wanted.within, sector_size);
  std::string partition = "p";
  partition += std::to_string(wanted.number);
  switch (found.outcome) {
    case partition_lookup::found:
      return found.range;
    case partition_lookup::no_table:
      fail(to, "No partition table on ", name);
      break;
    case partition_lookup::no_partition:
      // The chain may hold it past the EBR that could not be read.
      if (reading.layout->table.chain.why == chain_stop::unreadable) {
        fail_because(to, "Read error on ", name, {reading.error});
        break;
      }
      fail(to, "No partition ", partition, " on " + std::string(name));
      break;
    case partition_lookup::past_partition_end:
      fail(to, "Sector " + std::to_string(wanted.within.first) + " is past the end of ", partition);
      break;
    case partition_lookup::invalid_entry:
      fail(to, partition + " is not a valid entry", ": its first LBA is after its last");
      break;
    case partition_lookup::gpt_damaged:
      fail(to, "No usable partition table on ", name, ": its GPT is damaged");
      break;
    case partition_lookup::off_sector_boundaries:
      fail(to, partition + " does not fit --sector-size=" + std::to_string(sector_size),
           ": it starts or ends inside a sector");
      break;
  }
  return std::nullopt;
}

int write_table(int fd, std::string_view text) {
  while (!text.empty()) {
    const auto got = write(fd, text.data(), static_cast<unsigned>(text.size()));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) return EIO;
    text.remove_prefix(static_cast<std::size_t>(got));
  }
  return 0;
}

std::vector<structure_fields> input_structures(const input_file& input, std::uint32_t sector_size,
                                               const rescue_map* rescued) {
  const file_kind kind = input.identity.kind;
  if (kind != file_kind::regular && kind != file_kind::block_device) return {};
  int first_error = 0;
  bool failed = false;
  return find_structures(input_reader(input, sector_size, rescued, first_error, failed),
                         input.size.value_or(0), sector_size);
}
