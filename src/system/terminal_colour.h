// Whether a terminal shows colour sequences. A POSIX terminal takes them; the Windows console
// takes them once its virtual-terminal mode is on, which is turned on here where it can be.
#pragma once

/// True where the terminal on `fd` shows escape sequences, after turning that on if needed.
bool terminal_takes_colour(int fd);
