#include "system/sector_rereads.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

namespace {

/// Memory alignment that every block device takes for O_DIRECT.
constexpr std::size_t DIRECT_ALIGNMENT = 4096;

#if defined(__linux__) && defined(O_DIRECT)
/// Opens the block device anew for reads that bypass the page cache, where they can serve
/// sectors of the listing's size at the listing's offsets.
int open_direct(const reread_source& source) {
  if (source.kind != file_kind::block_device || source.start % source.sector_size != 0) return -1;
  const std::size_t logical = logical_sector_size(source.fd, source.kind);
  if (logical == 0 || logical > source.sector_size) return -1;
  const std::string path = "/proc/self/fd/" + std::to_string(source.fd);
  return open(path.c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC | O_NOCTTY);
}
#else
int open_direct(const reread_source& /*source*/) {
  return -1;
}
#endif

long read_at(int fd, std::uint64_t offset, unsigned char* out, std::size_t size) {
  for (;;) {
#ifdef _WIN32
    // No pread here; the reader moves the offset back before its next block.
    const long got = lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0
                         ? -1
                         : read(fd, out, static_cast<unsigned>(size));
#else
    const long got = pread(fd, out, size, static_cast<off_t>(offset));
#endif
    if (got >= 0 || errno != EINTR) return got;
  }
}

}  // namespace

long reread(sector_rereads& rereads, const reread_source& source, std::uint64_t offset,
            unsigned char* out, std::size_t size) {
  const std::uint64_t at = source.start + offset;
  if (!rereads.prepared) {
    rereads.prepared = true;
    rereads.direct_fd = open_direct(source);
  }
  if (rereads.direct_fd >= 0 && size % source.sector_size == 0 && at % source.sector_size == 0) {
    if (rereads.direct_buffer.size() < DIRECT_ALIGNMENT + size) {
      rereads.direct_buffer.resize(DIRECT_ALIGNMENT + size);
    }
    void* place = rereads.direct_buffer.data();
    std::size_t room = rereads.direct_buffer.size();
    auto* aligned = static_cast<unsigned char*>(std::align(DIRECT_ALIGNMENT, size, place, room));
    const long got = read_at(rereads.direct_fd, at, aligned, size);
    if (got > 0) std::memcpy(out, aligned, static_cast<std::size_t>(got));
    if (got >= 0 || errno != EINVAL) return got;
    // The device refused direct reads after all: plain ones from now on.
    end_rereads(rereads);
  }
  return read_at(source.fd, at, out, size);
}

void end_rereads(sector_rereads& rereads) {
  if (rereads.direct_fd >= 0) close(rereads.direct_fd);
  rereads.direct_fd = -1;
}
