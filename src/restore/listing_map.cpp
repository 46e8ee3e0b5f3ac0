#include "restore/listing_map.h"

#ifndef _WIN32
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <limits>
#endif

#ifdef _WIN32

std::optional<listing_map> map_listing(int /*fd*/) {
  return std::nullopt;  // read as any file there
}

std::string_view map_read(const listing_map& /*map*/, std::size_t /*at*/, std::size_t /*size*/,
                          char* room) {
  return {room, 0};
}

bool map_in_memory(const listing_map& /*map*/) {
  return false;
}

bool map_lost_bytes(const listing_map& /*map*/) {
  return false;
}

void unmap_listing(listing_map& /*map*/) {}

#else

namespace {

// Set by the guard where zeros took a page's place, on whichever thread touched it, and where
// a read of the listing came short; one map is held at a time, and map_listing clears it. A
// signal handler has no other place to say so.
std::atomic<bool> zeros_stood_in{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// A touch of a mapped page that cannot be read (past the end of a file that was cut short, or
// on a failing medium): zeros take the page's place, and the read goes on. Anything else is the
// fault it always was.
extern "C" void zeros_for_lost_page(int signal, siginfo_t* info, void* /*context*/) {
  const long page_size = sysconf(_SC_PAGESIZE);
  if (info->si_code == BUS_ADRERR && page_size > 0) {
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    void* page =
        static_cast<char*>(info->si_addr) - address % static_cast<std::uintptr_t>(page_size);
    if (mmap(page, static_cast<std::size_t>(page_size), PROT_READ,
             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
      zeros_stood_in.store(true, std::memory_order_relaxed);
      return;
    }
  }
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

}  // namespace

std::optional<listing_map> map_listing(int fd) {
  struct stat info {};
  const off_t at = lseek(fd, 0, SEEK_CUR);
  if (at < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= at) {
    return std::nullopt;
  }
  const long page_size = sysconf(_SC_PAGESIZE);
  if (page_size <= 0) return std::nullopt;
  const off_t from = at - at % page_size;
  const auto length = static_cast<std::uint64_t>(info.st_size - from);
  if (length > std::numeric_limits<std::size_t>::max()) return std::nullopt;
  listing_map map{};
  zeros_stood_in.store(false, std::memory_order_relaxed);
  struct sigaction guard {};
  guard.sa_sigaction = zeros_for_lost_page;
  guard.sa_flags = SA_SIGINFO;
  sigemptyset(&guard.sa_mask);
  if (sigaction(SIGBUS, &guard, &map.previous) != 0) return std::nullopt;
  void* base = mmap(nullptr, static_cast<std::size_t>(length), PROT_READ, MAP_PRIVATE, fd, from);
  if (base == MAP_FAILED) {
    sigaction(SIGBUS, &map.previous, nullptr);
    return std::nullopt;
  }
  map.base = base;
  map.mapped = static_cast<std::size_t>(length);
  map.data = static_cast<const char*>(base) + (at - from);
  map.size = static_cast<std::size_t>(info.st_size - at);
  map.fd = fd;
  map.end = info.st_size;
  return map;
}

std::string_view map_read(const listing_map& map, std::size_t at, std::size_t size, char* room) {
  const auto start = static_cast<std::uint64_t>(map.end) - map.size;  // where `data` is in the file
  std::size_t got = 0;
  while (got < size) {
    const ssize_t read =
        pread(map.fd, room + got, size - got, static_cast<off_t>(start + at + got));
    if (read < 0 && errno == EINTR) continue;
    if (read <= 0) break;
    got += static_cast<std::size_t>(read);
  }
  if (got < size) {
    std::memset(room + got, 0, size - got);
    zeros_stood_in.store(true, std::memory_order_relaxed);
  }
  return {room, size};
}

bool map_in_memory(const listing_map& map) {
  const long page_size = sysconf(_SC_PAGESIZE);
  if (page_size <= 0) return false;
  const auto page = static_cast<std::size_t>(page_size);
  // One page in every 4 MiB is asked after: looking up every page of a large listing would
  // cost more than a thread saves, and a listing is cached or evicted in far larger pieces.
  constexpr std::size_t SAMPLE_EVERY = std::size_t{4} << 20;
  std::size_t asked = 0;
  std::size_t missing = 0;
  for (std::size_t at = 0; at < map.mapped; at += SAMPLE_EVERY) {
    unsigned char resident = 0;
    if (mincore(static_cast<char*>(map.base) + at, page, &resident) != 0) return false;
    ++asked;
    missing += (resident & 1) == 0 ? 1 : 0;
  }
  return missing * 10 <= asked;  // one in ten may yet have to be read
}

bool map_lost_bytes(const listing_map& map) {
  if (zeros_stood_in.load(std::memory_order_relaxed)) return true;
  struct stat info {};
  return fstat(map.fd, &info) != 0 || info.st_size < map.end;
}

void unmap_listing(listing_map& map) {
  munmap(map.base, map.mapped);
  sigaction(SIGBUS, &map.previous, nullptr);
  map.base = nullptr;
}

#endif
