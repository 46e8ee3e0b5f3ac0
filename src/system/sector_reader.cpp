#include "system/sector_reader.h"

#include <fcntl.h>
#include <unistd.h>
#ifndef _WIN32
#include <sys/ioctl.h>
#endif

#include <algorithm>
#include <cerrno>
#include <limits>

#include "system/sector_sizes.h"

namespace {

constexpr std::uint64_t NO_END = std::numeric_limits<std::uint64_t>::max();

}  // namespace

sector_reader make_sector_reader(input_file& input, std::size_t sector_size, std::uint64_t first,
                                 std::uint64_t last, bool skip_holes, bool keep_going,
                                 std::size_t block_size) {
  const std::uint64_t end =
      last >= NO_END / sector_size ? NO_END : last * sector_size;  // sectors past this: never
  const bool holes = skip_holes && input.seekable && input.identity.kind == file_kind::regular;
  // A first sector past any offset is never reached: the whole input is dropped before it.
  const std::uint64_t start = first - 1 < NO_END / sector_size ? (first - 1) * sector_size : NO_END;
  return {&input, sector_size, block_size, raw_buffer<unsigned char>(block_size + BLOCK_ALIGNMENT),
          start,  end,         holes,      0,
          0,      keep_going,  0,          0,
          0,      {}};
}

void close_sector_reader(sector_reader& reader) {
  // Sectors read one at a time, and reads past the page cache, leave the descriptor's offset
  // behind; standard input's own file shares it with whoever reads on.
  if (reader.rereads.prepared) {
    lseek(reader.input->fd, static_cast<off_t>(reader.input->start + reader.position), SEEK_SET);
  }
  end_rereads(reader.rereads);
}

read_status skip_to_first(sector_reader& reader, bool (*interrupted)()) {
  input_file& input = *reader.input;
  if (input.seekable) {
    const std::uint64_t offset = input.start + reader.position;
    if (offset > SEEK_LIMIT) return read_status::end;
    if (lseek(input.fd, static_cast<off_t>(offset), SEEK_SET) >= 0) return read_status::data;
    reader.error = errno;
    return read_status::failed;
  }
  // Exactly the bytes before the first sector are read, never more.
  for (std::uint64_t dropped = 0; dropped < reader.position;) {
    if (interrupted()) return read_status::interrupted;
    const std::size_t want = static_cast<std::size_t>(
        std::min<std::uint64_t>(reader.block_size, reader.position - dropped));
    const ssize_t got = read(input.fd, block_bytes(reader), want);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      reader.error = errno;
      return read_status::failed;
    }
    if (got == 0) return read_status::end;
    dropped += static_cast<std::uint64_t>(got);
  }
  return read_status::data;
}

namespace {

/// Whole sectors from the reader's position that lie in a hole, learning where holes are.
std::uint64_t sectors_in_hole(sector_reader& reader) {
#ifdef SEEK_DATA
  const input_file& input = *reader.input;
  const std::uint64_t at = input.start + reader.position;
  const std::uint64_t file_end = input.start + *input.size;
  if (at >= reader.data_end) {
    off_t data = lseek(input.fd, static_cast<off_t>(at), SEEK_DATA);
    if (data < 0 && errno != ENXIO) {
      reader.skip_holes = false;  // the filesystem does not tell; every sector is read
      return 0;
    }
    if (data < 0) data = static_cast<off_t>(file_end);  // a hole to the end
    const off_t hole = lseek(input.fd, data, SEEK_HOLE);
    reader.hole_end = static_cast<std::uint64_t>(data);
    reader.data_end = hole < 0 ? file_end : static_cast<std::uint64_t>(hole);
    // Both questions moved the file's offset.
    if (lseek(input.fd, static_cast<off_t>(at), SEEK_SET) < 0) reader.skip_holes = false;
  }
  // The end of the file or of the range may fall inside the hole: only whole sectors before it.
  const std::uint64_t stop = std::min({reader.hole_end, file_end, input.start + reader.end});
  return at < stop ? (stop - at) / reader.sector_size : 0;
#else
  reader.skip_holes = false;
  return 0;
#endif
}

/// How much one read may take: a block from a file or block device, the whole sectors a pipe
/// already holds (as many as reads of one sector would have returned), one sector otherwise.
std::size_t read_size(const sector_reader& reader) {
  const input_file& input = *reader.input;
  const std::size_t sector_size = reader.sector_size;
  std::size_t size = sector_size;
  if (reads_in_blocks(input)) {
    size = reader.block_size;
  } else if (input.identity.kind == file_kind::fifo) {
#ifdef FIONREAD
    int held = 0;
    if (ioctl(input.fd, FIONREAD, &held) == 0 && held > 0) {
      size = std::clamp<std::size_t>(static_cast<std::size_t>(held) / sector_size * sector_size,
                                     sector_size, reader.block_size);
    }
#endif
  }
  return static_cast<std::size_t>(std::min<std::uint64_t>(size, reader.end - reader.position));
}

/// Where the reads after a failure come from.
reread_source source_of(const sector_reader& reader) {
  const input_file& input = *reader.input;
  return {input.fd, input.identity.kind, input.start, reader.sector_size};
}

/// The read or seek that failed with `error` ends the listing.
read_result failure(sector_reader& reader, int error) {
  reader.error = error;
  return {read_status::failed, 0, 0, 0};
}

/// One sector of the block whose read failed, read on its own.
read_result reread_next(sector_reader& reader) {
  const auto want = static_cast<std::size_t>(
      std::min<std::uint64_t>(reader.sector_size, reader.reread_end - reader.position));
  const long got =
      reread(reader.rereads, source_of(reader), reader.position, block_bytes(reader), want);
  if (got > 0) {
    reader.position += static_cast<std::uint64_t>(got);
    // The block's failure is reported once its sectors are listed, even where all of them read.
    if (!reader.keep_going && reader.position >= reader.reread_end) {
      reader.error = reader.block_error;
    }
    return {read_status::data, static_cast<std::size_t>(got), 0, 0};
  }
  if (got == 0) {
    // The input ended inside the block.
    if (reader.keep_going) return {read_status::end, 0, 0, 0};
    return failure(reader, reader.block_error);
  }
  if (!reader.keep_going) return failure(reader, errno);
  // What the input holds there: a whole sector, or its short last one (reread_end is the
  // input's end there).
  reader.position += want;
  return {read_status::unreadable, want, 0, errno};
}

/// After a block read of `want` bytes failed with `filled` of them read: true when the sectors of
/// the block that lie inside the input are to be read again one at a time, from the first one
/// not read whole (`filled` is cut back to the sectors before it).
bool reread_block(sector_reader& reader, std::size_t want, std::size_t& filled) {
  if (!reader.input->seekable) return false;
  const std::size_t whole = filled / reader.sector_size * reader.sector_size;
  const std::uint64_t block_end = std::min(reader.position + want, *reader.input->size);
  if (reader.position + whole >= block_end) return false;
  reader.reread_end = block_end;
  reader.block_error = errno;
  filled = whole;
  return true;
}

/// After a block's sectors were read one at a time, the descriptor's offset is where they end.
bool leave_rereads(sector_reader& reader) {
  reader.reread_end = 0;
  return lseek(reader.input->fd, static_cast<off_t>(reader.input->start + reader.position),
               SEEK_SET) >= 0;
}

/// One read of the block from `filled` on. Past a failure on a block device that allows it, the
/// reads bypass the page cache: its read-ahead would otherwise fail whole windows of good
/// sectors around each bad one, and read them again a page at a time.
long read_piece(sector_reader& reader, std::size_t filled, std::size_t want) {
  const input_file& input = *reader.input;
  if (reader.rereads.direct_fd >= 0) {
    return reread(reader.rereads, source_of(reader), reader.position + filled,
                  block_bytes(reader) + filled, want - filled);
  }
  return read(input.fd, block_bytes(reader) + filled, static_cast<unsigned>(want - filled));
}

}  // namespace

read_result read_sectors(sector_reader& reader) {
  if (reader.error != 0) return {read_status::failed, 0, 0, 0};
  if (reader.position >= reader.end) return {read_status::end, 0, 0, 0};
  if (reader.position < reader.reread_end) return reread_next(reader);
  if (reader.reread_end != 0) {
    // The failed block ended where the input's known size does: so does the listing.
    if (reader.position >= *reader.input->size) return {read_status::end, 0, 0, 0};
    if (!leave_rereads(reader)) return failure(reader, errno);
  }
  if (reader.skip_holes) {
    if (const std::uint64_t zeros = sectors_in_hole(reader); zeros > 0) {
      reader.position += zeros * reader.sector_size;
      const auto next = static_cast<off_t>(reader.input->start + reader.position);
      if (lseek(reader.input->fd, next, SEEK_SET) < 0) return failure(reader, errno);
      return {read_status::zero_sectors, 0, zeros, 0};
    }
  }
  const std::size_t want = read_size(reader);
  const bool fill = reads_in_blocks(*reader.input);
  std::size_t filled = 0;
  while (filled < want) {
    const long got = read_piece(reader, filled, want);
    if (got < 0 && errno == EINTR && fill) continue;
    if (got < 0 && reread_block(reader, want, filled)) {
      if (filled == 0) return reread_next(reader);
      break;
    }
    if (got < 0 && errno == EINTR && filled == 0) return {read_status::interrupted, 0, 0, 0};
    // Data read before a failure is listed; the failure shows on the next read.
    if (got < 0) reader.error = errno;
    if (got < 0 && filled == 0) return {read_status::failed, 0, 0, 0};
    if (got <= 0) break;
    filled += static_cast<std::size_t>(got);
    if (!fill) break;
  }
  // A short read from a pipe or device is a sector of its own: the range counts it as one.
  const std::size_t sector_size = reader.sector_size;
  reader.position += fill ? filled : (filled + sector_size - 1) / sector_size * sector_size;
  return filled == 0 ? read_result{read_status::end, 0, 0, 0}
                     : read_result{read_status::data, filled, 0, 0};
}
