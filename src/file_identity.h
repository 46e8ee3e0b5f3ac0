// What an open file is, as far as telling two of them apart goes: a file or FIFO by its volume
// and index, a block device by its number, its whole disk and, for a loop device, the file
// behind it. Used to refuse an output that would write over the input.
#pragma once

#include <cstdint>
#include <optional>

enum class file_kind { regular, fifo, block_device, terminal, character_device, directory, other };

struct file_identity {
  file_kind kind;
  std::uint64_t volume;      ///< st_dev, or the volume serial number on Windows
  std::uint64_t index;       ///< st_ino, or the file index on Windows
  std::uint64_t device;      ///< st_rdev of a device (block or character)
  std::uint64_t whole_disk;  ///< a block device's disk: its own number unless it is a partition
  bool has_backing_file;     ///< a loop device with a file behind it
  std::uint64_t backing_volume;
  std::uint64_t backing_index;
};

/// True when `fd` is a terminal: a tty, or on Windows the console (not NUL or a serial port).
bool is_terminal(int fd);

/// What `fd` is; none when it cannot be told.
std::optional<file_identity> identify(int fd);

/// True when both are one file, FIFO or device node (standard output's own file, say).
bool same_node(const file_identity& a, const file_identity& b);

/// True when writing to `output` would write over the storage that `input` reads: the same
/// file or FIFO, the same block device or one that overlaps it, a loop device and its file.
bool writes_over(const file_identity& input, const file_identity& output);
