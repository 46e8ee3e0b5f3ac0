/*
 * Passes one buffer at a time to a background thread through a slot guarded by a mutex; a nonzero
 * size marks the slot as taken. hand_over fills it, the thread writes the bytes and sets size back
 * to 0, and both sides wait on one condition variable. A failed write's errno stays in the slot
 * until the next wait for it to empty. Without a thread, hand_over writes directly.
 */
#include "restore/write_behind.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "system/interrupts.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
constexpr std::size_t MOST_PER_CALL = std::size_t{1} << 30;  // _write takes an unsigned

long long write_some(int fd, const unsigned char* data, std::size_t size) {
  return _write(fd, data, static_cast<unsigned>(std::min(size, MOST_PER_CALL)));
}
#else
long long write_some(int fd, const unsigned char* data, std::size_t size) {
  return write(fd, data, size);
}
#endif

void write_handed_over(write_behind& behind) {
  leave_interrupts_to_main_thread();
  std::unique_lock<std::mutex> held(behind.lock);
  for (;;) {
    behind.changed.wait(held, [&behind] { return behind.size != 0 || behind.ending; });
    if (behind.size == 0) return;
    const int fd = behind.fd;
    const unsigned char* data = behind.data;
    const std::size_t size = behind.size;
    // Unlocked for the slow write; size stays nonzero meanwhile, so no caller can refill the slot.
    held.unlock();
    const int failure = write_all(fd, data, size);
    held.lock();
    behind.failure = failure;
    behind.size = 0;
    behind.changed.notify_all();
  }
}

// Waits for the outstanding write; the lock is held on return.
int settled(write_behind& behind, std::unique_lock<std::mutex>& held) {
  behind.changed.wait(held, [&behind] { return behind.size == 0; });
  const int failure = behind.failure;
  // Cleared so that a failure is returned once and not blamed on a later write.
  behind.failure = 0;
  return failure;
}

}  // namespace

int write_all(int fd, const unsigned char* data, std::size_t size) {
  while (size != 0) {
    const long long put = write_some(fd, data, size);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return errno;
    // Without this, a write that takes nothing would loop forever.
    if (put == 0) return EIO;
    data += put;
    size -= static_cast<std::size_t>(put);
  }
  return 0;
}

write_behind::~write_behind() {
  stop_write_behind(*this);
}

void start_write_behind(write_behind& behind) {
  try {
    behind.thread = std::thread(write_handed_over, std::ref(behind));
  } catch (const std::system_error&) {
    behind.thread = std::thread();
  }
}

int hand_over(write_behind& behind, int fd, const unsigned char* data, std::size_t size) {
  if (!behind.thread.joinable()) return write_all(fd, data, size);
  std::unique_lock<std::mutex> held(behind.lock);
  const int failure = settled(behind, held);
  // A size of 0 would read as an empty slot, so such a call only settles.
  if (failure != 0 || size == 0) return failure;
  behind.fd = fd;
  behind.data = data;
  behind.size = size;
  behind.changed.notify_all();
  return 0;
}

int settle(write_behind& behind) {
  if (!behind.thread.joinable()) return 0;
  std::unique_lock<std::mutex> held(behind.lock);
  return settled(behind, held);
}

void stop_write_behind(write_behind& behind) {
  if (!behind.thread.joinable()) return;
  {
    std::unique_lock<std::mutex> held(behind.lock);
    // The errno is dropped here; a caller that needs it must call settle first.
    settled(behind, held);
    behind.ending = true;
    behind.changed.notify_all();
  }
  behind.thread.join();
}
