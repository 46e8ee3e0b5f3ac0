/*
 * Switches a Windows console's escape-sequence mode on and later back; elsewhere both functions
 * leave the terminal alone and report colour as taken.
 */
#include "system/terminal_colour.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <io.h>
#include <windows.h>
#endif

terminal_colour take_terminal_colour(int fd) {
#ifdef _WIN32
  const auto console = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  DWORD mode = 0;
  // Fails when fd is not a console, such as a file or pipe.
  if (GetConsoleMode(console, &mode) == 0) return {false, false, 0};
  if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) return {true, false, mode};
  // A refused change gives no colour and nothing to put back.
  const bool on = SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
  return {on, on, mode};
#else
  static_cast<void>(fd);
  return {true, false, 0};
#endif
}

void end_terminal_colour(int fd, const terminal_colour& colour) {
#ifdef _WIN32
  if (!colour.turned_on) return;
  SetConsoleMode(reinterpret_cast<HANDLE>(_get_osfhandle(fd)),
                 static_cast<DWORD>(colour.earlier_mode));
#else
  static_cast<void>(fd);
  static_cast<void>(colour);
#endif
}
