#include "partitions_command.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "disk/partition_json.h"
#include "disk/partition_listing.h"
#include "map_parts.h"
#include "system/output.h"

/// Writes the input's partition table onto the device, which is opened only once it is known.
int partitions_command(const console& to, const settings& given, const name_source& input_name,
                       const name_source& device_name) {
  // Only a file or a disk holds a table: a FIFO is refused, not waited on for a writer.
  input_opening opened = open_named_input(input_name, true);
  if (!opened.input) return cannot_open(to, input_name, {opened.error});
  input_file& input = *opened.input;
  // The table's sector numbers count in the size in force.
  const auto sector_size = static_cast<std::uint32_t>(input_sector_size(given, input));
  // --mapfile: the sectors of a rescued image that were not rescued cannot be read.
  std::optional<loaded_map> map;
  if (given.mapfile) {
    map = load_mapfile(to, *given.mapfile, input.identity);
    if (!map) return EXIT_FAILURE;
    const std::optional<file_identity> device =
        device_name.overlong ? std::nullopt : device_identity(device_name.name);
    if (device_is_map(to, device_name.name, device, map->identity)) return EXIT_FAILURE;
  }
  const std::optional<input_partitions> partitions =
      input_layout(to, input, input_name.name, sector_size, map ? &map->map : nullptr);
  if (!partitions) return EXIT_FAILURE;
  output_device device = open_listing_device(device_name, input.identity);
  if (device.outcome != opening::opened) return cannot_open(to, device_name, device);
  const std::string table =
      given.partitions_json
          ? layout_json(partitions->layout, sector_size)
          : layout_text(partitions->layout, shown_name(device, input_name), sector_size);
  int write_failure = write_table(device.fd, table);
  const int end_failure = end_output(device, write_failure == 0);
  if (write_failure == 0) write_failure = end_failure;
  close_input(input);
  const int status = table_status(to, *partitions, input_name.name);
  if (write_failure != 0) {
    return fail_because(to, "Write error on ", device_name.name, {write_failure});
  }
  return status;
}
