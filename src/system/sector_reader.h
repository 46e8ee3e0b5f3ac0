// Reading the input in the pieces that keep a listing's sectors what they are: large blocks
// from files and block devices, the sectors a pipe already holds, one sector per read from a
// terminal. Seekable inputs seek to the first sector; the holes of a sparse file can be passed
// over as known zeros; the sectors of a block whose read failed are read again one at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "system/input.h"
#include "system/raw_buffer.h"
#include "system/sector_rereads.h"
#include "system/sector_sizes.h"

/// Files and block devices are read this much at a time: whole sectors of any size.
inline constexpr std::size_t READ_BLOCK = MAX_SECTOR_SIZE;

/// The reader's block starts at a boundary of this many bytes (a page).
inline constexpr std::size_t BLOCK_ALIGNMENT = 4096;

/// The blocks of a listing that looks at every byte and lists few of them: half the reads.
inline constexpr std::size_t LARGE_READ_BLOCK = 2 * READ_BLOCK;

struct sector_reader {
  input_file* input;
  std::size_t sector_size;  ///< bytes per sector: what a read from a pipe or device may deliver
  std::size_t block_size;   ///< READ_BLOCK or LARGE_READ_BLOCK: the most one read takes
  raw_buffer<unsigned char> block;
  std::uint64_t position;  ///< offset from the input's start of the next byte to read (from a
                           ///< pipe or device, after the first sector: whole sectors read)
  std::uint64_t end;       ///< offset at which to stop reading (UINT64_MAX: the end)
  bool skip_holes;         ///< pass over the holes of a sparse file
  std::uint64_t hole_end;  ///< the known hole: [position, hole_end) reads as zeros
  std::uint64_t data_end;  ///< no hole starts before this offset
  bool keep_going;         ///< a sector that cannot be read is passed over, not the end
  int error;  ///< errno of the read or seek that failed (the listing ends once the data read
              ///< before it is listed); 0 while none has
  std::uint64_t reread_end;  ///< sectors before this offset are read one at a time: the end
                             ///< of a block whose read failed (0: none)
  int block_error;           ///< the errno of that block's read
  sector_rereads rereads;
};

/// A reader of sectors `first` to `last` of `sector_size` bytes; `skip_holes` for regular files
/// where it pays; `keep_going` to pass over unreadable sectors of a file or block device;
/// `block_size`, READ_BLOCK or LARGE_READ_BLOCK, for the reads of files and block devices.
sector_reader make_sector_reader(input_file& input, std::size_t sector_size, std::uint64_t first,
                                 std::uint64_t last, bool skip_holes, bool keep_going,
                                 std::size_t block_size = READ_BLOCK);

/// Where the reader's block starts: its buffer's first page boundary, so that each page the
/// system copies in lands on one page.
inline unsigned char* block_bytes(sector_reader& reader) {
  const auto at = reinterpret_cast<std::uintptr_t>(reader.block.data());
  return reader.block.data() + (BLOCK_ALIGNMENT - at % BLOCK_ALIGNMENT) % BLOCK_ALIGNMENT;
}

/// Closes what reading opened besides the input.
void close_sector_reader(sector_reader& reader);

enum class read_status { data, zero_sectors, unreadable, end, failed, interrupted };

struct read_result {
  read_status status;
  std::size_t count;  ///< data: bytes in the reader's block (full sectors, and a short last
                      ///< one); unreadable: the length of the sector that could not be read
  std::uint64_t zero_sectors;  ///< zero_sectors: this many full sectors of zeros, not read
  int error;                   ///< unreadable: the errno of the read (failed: reader.error)
};

/// Moves to the first sector: a seek, or reading and dropping what comes before it.
/// `interrupted` is polled between reads.
read_status skip_to_first(sector_reader& reader, bool (*interrupted)());

/// The next piece of the input. When a block read fails, the block's sectors are read again one
/// at a time: each that reads is data; the first that fails ends the listing (with keep_going,
/// it is one unreadable sector and reading goes on); and the block's failure ends it after its
/// last sector even where all of them read (with keep_going, blocks are read again after it).
read_result read_sectors(sector_reader& reader);
