// Interrupts (SIGINT, SIGTERM, SIGHUP; Ctrl-C and Ctrl-Break on Windows): the handler only
// notes the signal, and the listing stops at the next page boundary. A second signal of the
// same kind ends the program at once, for when the device itself is what blocks.
#pragma once

/// Catches the interrupting signals; slow reads and writes return early when one comes.
void catch_interrupts();

/// The signal that asked the run to stop; 0 while none has.
int pending_interrupt();

/// True once an interrupting signal has come.
bool interrupted();

/// Ends the program by `signal`, as if it had not been caught, so the caller sees 128+n.
[[noreturn]] void end_by_signal(int signal);

/// Keeps the interrupting signals off the calling thread (a helper thread), so they come to the
/// main thread, whose waits they cut short.
void leave_interrupts_to_main_thread();
