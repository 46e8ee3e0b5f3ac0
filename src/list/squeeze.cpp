#include "list/squeeze.h"

#include <algorithm>
#include <cstring>

#include "system/cpu_features.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TULVO_X86_ZEROS 1
#endif

bool extends_run(repeat_run& run, const unsigned char* bytes, std::size_t count) {
  if (run.previous_count != count || std::memcmp(run.previous.data(), bytes, count) != 0) {
    return false;
  }
  ++run.repeats;
  return true;
}

namespace {

#ifdef TULVO_X86_ZEROS
/// True where all `count` bytes (a multiple of 128) are zero: one stream of 32-byte loads.
__attribute__((target("avx2"))) bool all_zeros_avx2(const unsigned char* bytes, std::size_t count) {
  for (std::size_t at = 0; at < count; at += 128) {
    const auto* lanes = reinterpret_cast<const __m256i*>(bytes + at);
    const __m256i any = _mm256_or_si256(
        _mm256_or_si256(_mm256_loadu_si256(lanes), _mm256_loadu_si256(lanes + 1)),
        _mm256_or_si256(_mm256_loadu_si256(lanes + 2), _mm256_loadu_si256(lanes + 3)));
    if (_mm256_testz_si256(any, any) == 0) return false;
  }
  return true;
}
#endif

/// True where the `whole` sectors after the first all equal it. Zeros, the common case, are
/// told by one look at each byte where the processor can do that faster than a compare.
bool all_repeat_the_first(const unsigned char* bytes, std::size_t whole, std::size_t sector_size) {
  const std::size_t rest = (whole - 1) * sector_size;
#ifdef TULVO_X86_ZEROS
  static const bool avx2 = cpu_has_avx2();
  if (avx2 && rest % 128 == 0 && bytes[0] == 0 && all_zeros_avx2(bytes, sector_size)) {
    return all_zeros_avx2(bytes + sector_size, rest);
  }
#endif
  return std::memcmp(bytes, bytes + sector_size, rest) == 0;
}

}  // namespace

std::size_t extend_run_over(repeat_run& run, const unsigned char* bytes, std::size_t count,
                            std::size_t sector_size) {
  const std::size_t first = std::min(count, sector_size);
  if (!extends_run(run, bytes, first)) return 0;
  const std::size_t whole = first == sector_size ? count / sector_size : 1;
  // Each whole sector after the first repeats it where it equals the one before it.
  std::size_t repeated = 1;
  if (whole > 1 && all_repeat_the_first(bytes, whole, sector_size)) repeated = whole;
  for (; repeated < whole; ++repeated) {
    const unsigned char* sector = bytes + repeated * sector_size;
    if (std::memcmp(sector - sector_size, sector, sector_size) != 0) break;
  }
  run.repeats += repeated - 1;
  return repeated;
}

void start_run(repeat_run& run, std::uint64_t sector, const unsigned char* bytes,
               std::size_t count) {
  std::memcpy(run.previous.data(), bytes, count);
  run.previous_count = count;
  run.previous_sector = sector;
  run.repeats = 0;
}

bool run_is_of_zeros(const repeat_run& run, std::size_t sector_size) {
  return run.previous_count == sector_size &&
         std::all_of(run.previous.begin(),
                     run.previous.begin() + static_cast<std::ptrdiff_t>(sector_size),
                     [](unsigned char byte) { return byte == 0; });
}
