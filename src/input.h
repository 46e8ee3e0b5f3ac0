// The input: opening it (standard input's own names read on from where standard input stands),
// what kind it is, its size, and reading it in the pieces that keep a listing's sectors what they
// are: large blocks from files and block devices, the sectors a pipe already holds, one sector
// per read from a terminal. Seekable inputs seek to the first sector; the holes of a sparse
// file can be passed over as known zeros.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "file_identity.h"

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
/// own names (see standard_streams.h) take its descriptor as it stands.
input_opening open_input(const std::string& name);

/// Closes what open_input opened.
void close_input(input_file& input);

/// True when a read may have to wait for data (pipes, terminals, sockets): the listing is
/// written out before such a read so that it streams.
bool input_streams(const input_file& input);

/// True when `sector` (numbered from 1) lies past the known end; an empty input has sector 1.
bool past_known_end(const input_file& input, std::uint64_t sector);

struct sector_reader {
  input_file* input;
  std::vector<unsigned char> block;
  std::uint64_t position;  ///< offset from the input's start of the next byte to read (from a
                           ///< pipe or device, after the first sector: whole sectors read)
  std::uint64_t end;       ///< offset at which to stop reading (UINT64_MAX: the end)
  bool skip_holes;         ///< pass over the holes of a sparse file
  std::uint64_t hole_end;  ///< the known hole: [position, hole_end) reads as zeros
  std::uint64_t data_end;  ///< no hole starts before this offset
  int error;               ///< errno of the read or seek that failed; 0 while none has
};

/// A reader of sectors `first` to `last`; `skip_holes` for regular files where it pays.
sector_reader make_sector_reader(input_file& input, std::uint64_t first, std::uint64_t last,
                                 bool skip_holes);

enum class read_status { data, zero_sectors, end, failed, interrupted };

struct read_result {
  read_status status;
  std::size_t count;  ///< data: bytes in the reader's block (full sectors, and a short last one)
  std::uint64_t zero_sectors;  ///< zero_sectors: this many full sectors of zeros, not read
};

/// Moves to the first sector: a seek, or reading and dropping what comes before it.
/// `interrupted` is polled between reads.
read_status skip_to_first(sector_reader& reader, bool (*interrupted)());

/// The next piece of the input.
read_result read_sectors(sector_reader& reader);

/// Waits up to `milliseconds` for the input to have data; true when it has (or may not wait).
bool wait_for_input(const input_file& input, int milliseconds);

/// The same for any descriptor that is read from (a restore's listing).
bool wait_for_descriptor(int fd, int milliseconds);
