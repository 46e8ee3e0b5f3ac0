// The input: opening it (standard input's own names read on from where standard input stands),
// what kind it is, and its size. sector_reader.h reads it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include <sys/types.h>

#include "system/file_identity.h"

struct input_file {
  int fd;
  file_identity identity;
  bool owned;           ///< false for standard input's own descriptor, which is left open
  bool seekable;        ///< a regular file of known size or a block device
  std::uint64_t start;  ///< where the listing's first sector begins
  std::optional<std::uint64_t> size;  ///< bytes from `start` to the end, where known
};

/// An opened input, or why there is none.
struct input_opening {
  std::optional<input_file> input;
  int error;  ///< errno when there is no input; EISDIR for a directory
};

/// Opens `name` for reading; none when it cannot be opened or is a directory. Standard input's
/// own names (see standard_streams.h) take its descriptor as it stands. With `no_wait` (for
/// readers that need a file or a disk, and refuse anything else) the opening itself never waits:
/// a FIFO opens without a writer.
input_opening open_input(const std::string& name, bool no_wait = false);

/// The regular file at `path` opened to be looked into, read-only and never waited on (a FIFO
/// swapped in is not waited for), through a link at its last part only `through_link` (a
/// link the system makes, /proc/self/fd/N); none for anything else.
input_opening open_to_look_into(const std::string& path, bool through_link);

/// The file a --compare compares with: a regular file or a block device, opened for reading.
/// `refused` where it is anything else; that is told from the name before it is opened, so
/// that a FIFO is never waited on.
struct compared_opening {
  std::optional<input_file> input;
  int error;  ///< errno when there is no input and it was not refused
  bool refused;
};

compared_opening open_compared(const std::string& name);

/// Closes what open_input opened.
void close_input(input_file& input);

/// Reads `size` bytes at `offset` from the input's start of a file or block device, whatever
/// the file offset; false when fewer could be read, with `error` the errno (0 at the end).
bool read_at(const input_file& input, std::uint64_t offset, unsigned char* out, std::size_t size,
             int& error);

/// The largest offset a seek can reach.
inline constexpr std::uint64_t SEEK_LIMIT =
    static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());

/// Files and block devices deliver full reads until their end: they are read in blocks.
bool reads_in_blocks(const input_file& input);

/// True when a read may have to wait for data (pipes, terminals, sockets): the listing is
/// written out before such a read so that it streams.
bool input_streams(const input_file& input);

/// True when `sector` (numbered from 1, of `sector_size` bytes) lies past the known end; an empty
/// input has sector 1.
bool past_known_end(const input_file& input, std::uint64_t sector, std::size_t sector_size);

/// What read_at read: `bytes` (fewer than asked at the end), and the errno of a read that
/// failed after them (0: none failed).
struct read_at_result {
  std::size_t bytes;
  int error;
};

/// Reads up to `size` bytes at `offset` past the input's start, as many reads as it takes.
/// Where there is no pread (Windows) the descriptor's offset moves.
read_at_result read_at(const input_file& input, std::uint64_t offset, unsigned char* out,
                       std::size_t size);

/// Waits up to `milliseconds` for the input to have data; true when it has (or may not wait).
bool wait_for_input(const input_file& input, int milliseconds);

/// The same for any descriptor that is read from (a restore's listing).
bool wait_for_descriptor(int fd, int milliseconds);
