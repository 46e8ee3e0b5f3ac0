// The fast path of a coloured page: a full line whose bytes are not marked, each cell and the
// escape that opens its run written by one copy from a table.
#pragma once

#include <cstddef>

/// Writes full narrow dump line `line` of the 16 `bytes` in colour, as the styled renderer
/// writes it unmarked; returns the end. Up to 7 bytes past the end may be written over.
char* put_coloured_line(char* out, const unsigned char* bytes, std::size_t line);
