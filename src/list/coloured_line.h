// The fast path of a coloured page: its full narrow lines when none of its bytes is marked, each
// cell and the escape that opens its run written without a branch on the bytes.
#pragma once

#include <cstddef>

/// Room past the lines' end that a writer of them may write over.
inline constexpr std::size_t COLOURED_LINE_SLACK = 64;

/// Writes the first `lines` (at most NARROW_LINES) full dump lines of `bytes` in colour, with the
/// LF above each pair, as the styled renderer writes them unmarked; returns the end. Up to
/// COLOURED_LINE_SLACK bytes past the end may be written over. Takes the fastest of the writers
/// below that the processor runs.
char* put_coloured_lines(char* out, const unsigned char* bytes, std::size_t lines);

/// The same, in plain C++.
char* put_coloured_lines_portable(char* out, const unsigned char* bytes, std::size_t lines);

#if defined(__x86_64__) || defined(__i386__)
#define TULVO_COLOURED_LINE_X86 1

/// The same from byte shuffles; SSSE3 only.
char* put_coloured_lines_ssse3(char* out, const unsigned char* bytes, std::size_t lines);

/// The same with 32-byte shuffles and stores; AVX2 only.
char* put_coloured_lines_avx2(char* out, const unsigned char* bytes, std::size_t lines);

// Not on Windows, whose compilers do not align the stack for the 64-byte registers they spill.
#ifndef _WIN32
#define TULVO_COLOURED_LINE_AVX512 1

/// The same by byte compression; AVX512VBMI2 and BMI2 only (cpu_has_avx512vbmi2).
char* put_coloured_lines_avx512(char* out, const unsigned char* bytes, std::size_t lines);

#endif
#endif
