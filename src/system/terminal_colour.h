// Whether a terminal shows colour sequences. A POSIX terminal takes them; the Windows console
// takes them once its virtual-terminal mode is on, which is turned on here where it can be, and
// turned back off when the listing is done, so the console is left as it was found.
#pragma once

struct terminal_colour {
  bool takes;                  ///< the terminal shows escape sequences
  bool turned_on;              ///< its mode was changed for that, and is to be put back
  unsigned long earlier_mode;  ///< the console's mode before (Windows)
};

/// Whether the terminal on `fd` shows escape sequences, after turning that on if needed. Asked
/// only where colour may be drawn, so a listing without colour leaves the console alone.
terminal_colour take_terminal_colour(int fd);

/// Puts back the console mode `take_terminal_colour` changed, if it did.
void end_terminal_colour(int fd, const terminal_colour& colour);
