// What an open file is, as far as telling two of them apart goes: a file or FIFO by its volume
// and index, a block device by its number, its whole disk and, for a loop device, the storage
// behind it, followed down through loop devices stacked on other block devices. Used to refuse
// an output that would write over the input.
//
// identify() asks the system (file_lookup.cpp); the comparisons here only read what it found,
// so that any stack of devices can be compared in a test.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum class file_kind { regular, fifo, block_device, terminal, character_device, directory, other };

/// One block device: its number and its disk's (its own unless it is a partition).
struct block_layer {
  std::uint64_t device;
  std::uint64_t whole_disk;
};

/// Block devices followed beneath a loop device, at most: a loop device of a loop device of a
/// partition is three deep.
inline constexpr std::size_t MAX_STACK_DEPTH = 8;

struct file_identity {
  file_kind kind;
  std::uint64_t volume;      ///< st_dev, or the volume serial number on Windows
  std::uint64_t index;       ///< st_ino, or the file index on Windows
  std::uint64_t device;      ///< st_rdev of a device (block or character)
  std::uint64_t whole_disk;  ///< a block device's disk: its own number unless it is a partition
  /// The block devices beneath, in turn, while a disk is a loop device backed by a block
  /// device: the one behind this device's disk, then the one behind that one's disk, ...
  std::array<block_layer, MAX_STACK_DEPTH> beneath;
  std::size_t depth;             ///< how many of `beneath` there are
  bool deeper;                   ///< the stack goes on below the last one followed
  bool has_backing_file;         ///< the lowest disk is a loop device with a file behind it
  std::uint64_t backing_volume;  ///< that file's volume and index
  std::uint64_t backing_index;
};

/// True when `fd` is a terminal: a tty, or on Windows the console (not NUL or a serial port).
bool is_terminal(int fd);

/// What `fd` is; none when it cannot be told.
std::optional<file_identity> identify(int fd);

/// The logical sector size of the disk `fd` is open on, of kind `kind`, as the system tells it
/// (BLKSSZGET; on Windows a drive's geometry); 0 for anything that is no disk.
std::size_t logical_sector_size(int fd, file_kind kind);

/// True when both are one file, FIFO or device node (standard output's own file, say).
bool same_node(const file_identity& a, const file_identity& b);

/// True when writing to `output` would write over the storage that `input` reads: the same
/// file or FIFO, the same block device or one that overlaps it (a partition and its disk), a
/// loop device and its file, and so at every level of a stack of loop devices.
bool writes_over(const file_identity& input, const file_identity& output);

/// The loop devices (/dev/loopN) that stand on `file`, a regular file or a block device (or a
/// partition of its disk); none on Windows.
std::vector<std::string> loop_devices_backed_by(const file_identity& file);
