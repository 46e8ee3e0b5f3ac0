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
#include <vector>

#include "system/file_identity.h"
#include "system/input.h"
#include "system/shared_folders.h"

enum class opening {
  opened,
  failed,
  input_file,
  disk_image,  ///< a listing's device holds a disk image (device_probe::image_type)
  replaced,    ///< what the open reached is not what was looked at before
  block_device,
  in_use,  ///< a restore's disk is mounted or held
  others_link,
  others_file
};

struct output_device {
  opening outcome;
  int fd;
  bool shares_standard_output;  ///< fd is standard output's: not closed, never seeked
  file_identity identity;
  int error;                    ///< errno when the outcome is failed
  std::vector<int> held;        ///< disks held exclusively while it is written, closed with it
  std::string_view image_type;  ///< disk_image: what the file holds ("GPT", "ext4", ...)
};

/// A listing's device as found before it is opened for writing: where its name leads and, for
/// a regular file, that file opened read-only (O_NONBLOCK: a FIFO swapped in cannot block) for
/// the caller to look into.
struct device_probe {
  reached_path reached;
  bool looked_into;  ///< `file` is open: a regular file is there
  input_file file;
  std::string_view image_type;  ///< set by the caller where the file holds a disk image
  int error;  ///< the errno of a regular file that could not be opened to be looked into
};

/// Looks at DEVICE `name` for a listing; standard output's own names are not looked at.
device_probe probe_device(const std::string& name);

/// Closes the probe's read-only descriptor.
void end_probe(device_probe& probe);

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
/// one is left alone. With `probe` (a listing), the name is taken as the probe found it: a file
/// that holds an image is refused, and one that is no longer the file probed too. An existing
/// file is opened without O_CREAT; a missing one is created with O_EXCL, never through a link.
/// A restore's block device, and the loop devices of a restore's regular file, are held
/// exclusively (refused as in_use when busy).
output_device open_output(const std::string& name, const file_identity& input, output_mode mode,
                          const file_identity* also = nullptr, const device_probe* probe = nullptr);

/// Flushes what was written to the device to storage, where it is a regular file or a block
/// device (standard output's own file too); terminals, printers, pipes and other character
/// devices have no storage of their own and are left alone. 0, or the errno of the failure; a
/// filesystem that cannot sync at all (EINVAL, ENOTSUP) is no failure.
int sync_output(const output_device& output);

/// True where the device has storage of its own that sync_output flushes: a regular file or a
/// block device.
bool has_storage(const output_device& output);

/// The words of a refusal: "it is the input file", "it is a block device; ..."; empty for the
/// other outcomes (a disk image's words need its type: command_parts says them).
std::string_view refusal_reason(opening outcome);

/// Closes the device and lets go of the disks it held; the errno of a close that reports that
/// written data was lost, else 0.
int close_output(output_device& output);
