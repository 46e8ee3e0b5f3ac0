// The standard streams by name, and keeping descriptors 0, 1 and 2 taken. "-" is standard input
// as a FILE or LISTING and standard output as a DEVICE or OUTPUT; /dev/stdin, /dev/fd/0 and
// /proc/self/fd/0 (/dev/stdout, /dev/fd/1, /proc/self/fd/1) are their own descriptors too,
// whatever those are open on: a file, a pipe, a terminal or a socket. Names are matched by their
// spelling alone, so that another path to the same file is opened as any file is.
#pragma once

#include <string_view>

/// True when `name`, given as the input, means standard input's own descriptor.
bool names_standard_input(std::string_view name);

/// True when `name`, given as the device or OUTPUT, means standard output's own descriptor.
bool names_standard_output(std::string_view name);

/// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed (write-only for 0,
/// read-only for 1 and 2, so that reading or writing there fails as on a closed stream), so
/// that no file the program opens lands on one of them. False when that cannot be done.
bool reserve_standard_descriptors();
