// What the processor runs, asked of it directly (cpuid) when a caller wants to know, not by a
// constructor at every start; and on how many processors this program may run.
#pragma once

/// True where this build has the SSSE3 paths and the processor runs them.
bool cpu_has_ssse3();

/// True where this build has the AVX2 paths and the processor and the system run them.
bool cpu_has_avx2();

/// True where the processor and the system run AVX-512 with byte compares (AVX512BW).
bool cpu_has_avx512bw();

/// True where, besides that, the processor permutes and compresses bytes (AVX512VBMI and
/// AVX512VBMI2) and deposits bits (BMI2).
bool cpu_has_avx512vbmi2();

/// How many processors this program may run on (its affinity where the system tells it); 1 at
/// least.
unsigned usable_processors();
