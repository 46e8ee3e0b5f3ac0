// The output device: opened for writing without emptying it until it is known not to be the
// input, and written through standard output's own open file when it is that file, so that the
// listing follows the banner and an appending redirection keeps what it had. A listing never
// goes to a block device: text over a disk would wipe it, and --restore is what writes disks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "system/file_identity.h"

enum class opening { opened, failed, input_file, block_device };

struct output_device {
  opening outcome;
  int fd;
  bool shares_standard_output;  ///< fd is standard output's: not closed, never seeked
  file_identity identity;
  int error;  ///< errno when the outcome is failed
};

enum class output_mode {
  listing,  ///< a text stream on Windows; a file is emptied; a block device is refused
  bytes     ///< binary on Windows; a file keeps its contents
};

/// True when `name`, as OUTPUT, is standard output: one of its own names, or the path of the
/// file it is open on.
bool is_standard_output(const std::string& name);

/// What a restore's OUTPUT is, told from its name before it is opened for writing, so that a
/// listing can be held to it before anything is written.
struct output_outlook {
  bool standard_output;  ///< its bytes go in order, after whatever is there (but on a disk)
  bool positioned;       ///< a regular file (or none yet: one is created) or a block device
                         ///< that is not standard output, or standard output on a disk
  std::optional<std::uint64_t> size;  ///< a block device's size, where it can be told
  std::size_t sector_size;  ///< a block device's logical sector size, where it tells; else 0
};

/// Looks at OUTPUT `name`: stat, and for a block device its size, opened read-only.
output_outlook look_at_output(const std::string& name);

/// A device not opened (yet).
output_device no_output_device();

/// Opens `name` for writing, refusing it when it would write over `input` (or over `also`, a
/// second file read, where given) and, for a listing, when it is a block device. Standard output's
/// own names (see standard_streams.h) take its descriptor, whatever it is open on. A pipe or FIFO
/// is asked for room (widen_pipe); a listing's regular file with bytes in it is emptied, an empty
/// one is left alone.
output_device open_output(const std::string& name, const file_identity& input, output_mode mode,
                          const file_identity* also = nullptr);

/// Flushes what was written to the device to storage, where it is a regular file or a block
/// device (standard output's own file too); terminals, printers, pipes and other character
/// devices have no storage of their own and are left alone. 0, or the errno of the failure; a
/// filesystem that cannot sync at all (EINVAL, ENOTSUP) is no failure.
int sync_output(const output_device& output);

/// True where the device has storage of its own that sync_output flushes: a regular file or a
/// block device.
bool has_storage(const output_device& output);

/// The words of a refusal: "it is the input file", "it is a block device; ..."; empty for the
/// other outcomes.
std::string_view refusal_reason(opening outcome);

/// Closes the device; the errno of a close that reports that written data was lost, else 0.
int close_output(output_device& output);
