// The SSSE3 and AVX2 builders of full dump lines, for the renderer to pick from at run time.
#pragma once

#include <cstddef>

#if defined(__x86_64__) || defined(__i386__)
#define TULVO_X86 1

/// Writes `lines` full dump lines from line 0 on, with the LF above each pair; SSSE3 only.
char* put_full_lines_ssse3(char* out, const unsigned char* bytes, std::size_t lines);

/// The same with 32-byte stores; AVX2 only.
char* put_full_lines_avx2(char* out, const unsigned char* bytes, std::size_t lines);

#endif
