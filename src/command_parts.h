// What the three commands (list, --partitions, --restore) share: the names given or typed,
// opening them and saying why one cannot be opened, the sector size in force, and ending the
// output.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "command_line.h"
#include "system/console.h"
#include "system/input.h"
#include "system/output.h"

/// A name from the command line, or typed at `prompt`.
struct name_source {
  std::string name;
  bool overlong;
  bool typed;
};

/// How a missing name is asked for, and what is said when standard input ends instead.
struct name_prompt {
  std::string_view prompt;      ///< "Enter filename: "
  std::string_view none_given;  ///< "No file name given"
};

/// The name at `index` on the command line, or one typed at the prompt (on prompt_console's
/// stream, where the end of input is said too); none when none came (a message said why).
std::optional<name_source> obtain_name(const console& to, const settings& given, std::size_t index,
                                       const name_prompt& asking, bool& input_ended);

/// "Can't open NAME" with its cause, and "..." after a typed name that was cut to the limit.
int cannot_open(const console& to, const name_source& source, const failure_cause& why);

/// The same for the device or OUTPUT that open_output did not give.
int cannot_open(const console& to, const name_source& source, const output_device& device);

/// A listing's DEVICE (a listing's or --partitions'), opened unless its name was cut short: a
/// regular file that holds a disk image (what --partitions would show a line for) is refused
/// before anything is written, and so is one that cannot be read to tell.
output_device open_listing_device(const name_source& source, const file_identity& input,
                                  const file_identity* also = nullptr);

/// The input or listing, opened unless its name was cut short (cannot_open tells why then).
input_opening open_named_input(const name_source& source, bool no_wait = false);

/// The header's name: a terminal gets its control characters shown harmless, at the same length.
std::string shown_name(const output_device& device, const name_source& input_name);

/// The sector size in force: the one given, or with `disk` the disk's own where `disk_size`
/// (what the system told, 0 for no disk) is one the listing can use, 512 otherwise.
std::size_t size_in_force(const settings& given, std::size_t disk_size);

/// The size in force for a listing of `input`: with `disk`, the input's own.
std::size_t input_sector_size(const settings& given, const input_file& input);

/// Ends the output: synced to storage first where `synced`, then closed. 0, or the errno of
/// the sync or close that failed.
int end_output(output_device& device, bool synced);
