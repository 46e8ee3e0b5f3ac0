// A thread that writes one buffer to a descriptor while its caller fills the next, so that the
// system's work for a write (a new file's pages allocated and cleared, the copy) overlaps the
// decoding of what comes after it. One write is outstanding at most, and the caller touches
// the descriptor only once it has settled, so every write and seek happens in the caller's
// order.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

struct write_behind {
  std::mutex lock;
  std::condition_variable changed;
  int fd = -1;
  const unsigned char* data = nullptr;
  std::size_t size = 0;  ///< bytes of the write handed over and not yet done; 0: none
  int failure = 0;       ///< the errno of the write that failed (EIO for one that took nothing)
  bool ending = false;
  std::thread thread;  ///< not joinable where none could be started: writes are then made here

  write_behind() = default;
  write_behind(const write_behind&) = delete;
  write_behind& operator=(const write_behind&) = delete;
  ~write_behind();  ///< waits for the outstanding write and ends the thread
};

/// Starts the thread; where it cannot be had, hand_over writes at once.
void start_write_behind(write_behind& behind);

/// Waits for the outstanding write, then hands over `size` bytes at `data` for `fd`, which stay
/// untouched until the next settle or hand_over; 0, or the errno of a write that failed (then
/// nothing is handed over).
int hand_over(write_behind& behind, int fd, const unsigned char* data, std::size_t size);

/// Waits until no write is outstanding; 0, or the errno of a write that failed.
int settle(write_behind& behind);

/// Waits for the outstanding write and ends the thread.
void stop_write_behind(write_behind& behind);

/// Writes all of `size` bytes at `data` to `fd` now, a write cut short by a signal tried again;
/// 0, or the errno of the write that failed (EIO for one that took nothing).
int write_all(int fd, const unsigned char* data, std::size_t size);
