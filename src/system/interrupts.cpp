#include "system/interrupts.h"

#include <signal.h>

#include <atomic>
#include <csignal>
#include <cstdlib>

namespace {

// The one flag a signal handler may set; everything else looks at it between pages, a large
// restore's checking threads too, so it is a lock-free atomic rather than a sig_atomic_t.
std::atomic<int> caught_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

#ifdef _WIN32
constexpr int INTERRUPTS[] = {SIGINT, SIGTERM, SIGBREAK};
#else
constexpr int INTERRUPTS[] = {SIGINT, SIGTERM, SIGHUP};
#endif

extern "C" void note_signal(int signal) {
  if (caught_signal == signal) {
    // The second one: the run is stuck, most likely on the device.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
  }
  caught_signal = signal;
#ifdef _WIN32
  std::signal(signal, note_signal);  // the handler is reset before it is called
#endif
}

}  // namespace

#ifdef _WIN32

void catch_interrupts() {
  for (const int signal : INTERRUPTS) std::signal(signal, note_signal);
}

#else

void catch_interrupts() {
  struct sigaction action {};
  action.sa_handler = note_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a read or write that waits returns at once
  for (const int signal : INTERRUPTS) {
    struct sigaction previous {};
    // A signal ignored by whoever started the program stays ignored (nohup).
    if (sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    sigaction(signal, &action, nullptr);
  }
}

#endif

void leave_interrupts_to_main_thread() {
#ifndef _WIN32
  sigset_t interrupts;
  sigemptyset(&interrupts);
  for (const int signal : INTERRUPTS) sigaddset(&interrupts, signal);
  pthread_sigmask(SIG_BLOCK, &interrupts, nullptr);
#endif
}

int pending_interrupt() {
  return caught_signal;
}

bool interrupted() {
  return caught_signal != 0;
}

void end_by_signal(int signal) {
  std::signal(signal, SIG_DFL);
#ifndef _WIN32
  sigset_t unblocked;
  sigemptyset(&unblocked);
  sigaddset(&unblocked, signal);
  sigprocmask(SIG_UNBLOCK, &unblocked, nullptr);
#endif
  std::raise(signal);
  // Only if the signal could not end the program after all.
  // cppcheck-suppress unreachableCode
  std::_Exit(128 + signal);
}
