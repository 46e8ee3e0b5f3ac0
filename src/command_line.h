// The command line: options are the spellings in one table, anywhere on the line; "--" ends
// them; an argument that begins with "-" and is none of them (nor "-" alone) is refused, and
// every other argument is a name: the input, then the output device, and no more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "disk/sector_range.h"
#include "list/listing_limits.h"
#include "list/pattern.h"
#include "list/styled_page.h"

enum class command { list, restore, help, version };

/// Why the command line cannot run, as the message's parts: `name` is the user's own text
/// (an argument or an option's value), kept apart so that it is shown as data.
struct refusal {
  std::string message;
  std::string name;
  std::string detail;
};

struct settings {
  command what = command::list;
  std::vector<std::string> names;
  std::optional<sector_range> sectors;
  std::optional<partition_selection> partition;  ///< in place of `sectors`, resolved on the input
  bool partitions = false;                       ///< --partitions: the table instead of pages
  bool partitions_json = false;                  ///< --partitions=json: the table as JSON
  bool squeeze = false;
  bool keep_going = false;  ///< list past sectors that cannot be read
  bool quiet = false;       ///< -q: no banner
  /// Bytes per sector (--sector-size=SIZE); unless sector_size_of_disk, the size in force.
  std::size_t sector_size = SECTOR_SIZE;
  /// --sector-size=SIZE was given (512 too): a restored listing must have been made with it.
  bool sector_size_given = false;
  /// --sector-size=disk: the size is the input's logical sector size (OUTPUT's for --restore),
  /// to be asked once it is opened.
  bool sector_size_of_disk = false;
  /// --find or --find-text: list only the sectors in which it starts
  std::optional<byte_pattern> find;
  std::string_view find_option;  ///< the one of them that counts, for the messages
  /// --compare: list only the sectors that differ from this file's
  std::optional<std::string> compare;
  /// --mapfile: the map of FILE's rescue; what it did not rescue is listed as unreadable
  std::optional<std::string> mapfile;
  /// --save-map (with --keep-going): where a map of what the run read is saved
  std::optional<std::string> save_map;
  /// The arguments after the program's name, as given (for a saved map's comment)
  std::vector<std::string> arguments;
  colour_choice colour = colour_choice::automatic;
  bool colour_given = false;  ///< --color was given: it wins over NO_COLOR
  bool undo = false;          ///< --undo: a restore puts back what OTHER held
  bool fields = false;        ///< --fields: the fields of the structures on their pages
  bool structures = false;    ///< --structures: only the sectors that hold one, with --fields
  /// Set when the command line cannot run: the message to show after the banner.
  std::optional<refusal> error;
};

/// Reads `N`, `N-M` or `N-` (decimal, or hexadecimal after 0x); none when it is not a range.
std::optional<sector_range> parse_sector_range(std::string_view text);

/// Reads an --lba range: the same forms counted from 0, as the disk tools count, given back in
/// the listing's sector numbers (LBA n is sector n+1); none for a range with no such sector.
std::optional<sector_range> parse_lba_range(std::string_view text);

/// Reads a --sector-size value: a power of two from MIN_SECTOR_SIZE to MAX_SECTOR_SIZE in
/// decimal; none for anything else (`disk` is the caller's).
std::optional<std::size_t> parse_sector_size(std::string_view text);
/// Reads `pN` or `pN:RANGE` (N as a range's numbers are written, at least 1); none otherwise.
std::optional<partition_selection> parse_partition_selection(std::string_view text);

/// Sorts the arguments after the program's name into options and names, and checks them:
/// --help and --version win; otherwise the first unknown option, then bad values in the
/// order given, then options that cannot be combined, then a third name.
settings parse_command_line(int argc, const char* const* argv);
