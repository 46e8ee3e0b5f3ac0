#include "system/cpu_features.h"

#include <algorithm>

#if defined(__linux__)
#include <sched.h>
#else
#include <thread>
#endif

// Only x86 builds have the vector paths, and only they can ask cpuid.
#if defined(__x86_64__) || defined(__i386__)

#include <cpuid.h>

#include <cstdint>

namespace {

/// The register state the system saves on a switch (XCR0).
std::uint64_t saved_state() {
  unsigned low = 0;
  unsigned high = 0;
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return (std::uint64_t{high} << 32) | low;
}

}  // namespace

bool cpu_has_ssse3() {
  unsigned eax = 0;
  unsigned ebx = 0;
  unsigned ecx = 0;
  unsigned edx = 0;
  return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_SSSE3) != 0;
}

bool cpu_has_avx2() {
  unsigned eax = 0;
  unsigned ebx = 0;
  unsigned ecx = 0;
  unsigned edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
  // The 256-bit registers are usable only where the system saves them (XMM and YMM state).
  constexpr std::uint64_t XMM_YMM = 0x6;
  if ((ecx & bit_OSXSAVE) == 0 || (ecx & bit_AVX) == 0 || (saved_state() & XMM_YMM) != XMM_YMM) {
    return false;
  }
  return __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0 && (ebx & bit_AVX2) != 0;
}

bool cpu_has_avx512bw() {
  unsigned eax = 0;
  unsigned ebx = 0;
  unsigned ecx = 0;
  unsigned edx = 0;
  if (!cpu_has_avx2()) return false;
  // The system must save the mask and the 512-bit registers too (opmask, ZMM halves, ZMM16+).
  constexpr std::uint64_t ZMM_STATE = 0xe6;
  if ((saved_state() & ZMM_STATE) != ZMM_STATE) return false;
  constexpr unsigned AVX512F = 1U << 16;
  constexpr unsigned AVX512BW = 1U << 30;
  return __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0 &&
         (ebx & (AVX512F | AVX512BW)) == (AVX512F | AVX512BW);
}

bool cpu_has_avx512vbmi2() {
  unsigned eax = 0;
  unsigned ebx = 0;
  unsigned ecx = 0;
  unsigned edx = 0;
  if (!cpu_has_avx512bw()) return false;
  constexpr unsigned BMI2 = 1U << 8;
  constexpr unsigned AVX512VBMI = 1U << 1;
  constexpr unsigned AVX512VBMI2 = 1U << 6;
  return __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0 && (ebx & BMI2) != 0 &&
         (ecx & (AVX512VBMI | AVX512VBMI2)) == (AVX512VBMI | AVX512VBMI2);
}

#else

bool cpu_has_ssse3() {
  return false;
}

bool cpu_has_avx512bw() {
  return false;
}

bool cpu_has_avx2() {
  return false;
}

bool cpu_has_avx512vbmi2() {
  return false;
}

#endif

#if defined(__linux__)

unsigned usable_processors() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return 1;
  return static_cast<unsigned>(std::max(CPU_COUNT(&allowed), 1));
}

#else

unsigned usable_processors() {
  return std::max(std::thread::hardware_concurrency(), 1U);
}

#endif
