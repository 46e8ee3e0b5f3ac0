// Page renderer throughput, in bytes of input per second, for each path and sector shape.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "list/coloured_line.h"
#include "list/listing_limits.h"
#include "list/sector_listing.h"

namespace {

void render_pages(benchmark::State& state, page_renderer render, bool available) {
  if (!available) {
    state.SkipWithError("this processor lacks the instructions");
    return;
  }
  const auto count = static_cast<std::size_t>(state.range(0));
  std::vector<unsigned char> bytes(count);
  std::mt19937 random(42);  // NOLINT(cert-msc32-c,cert-msc51-cpp): the same bytes every run
  std::generate(bytes.begin(), bytes.end(),
                [&random] { return static_cast<unsigned char>(random()); });
  const std::string name = "random.bin";
  std::vector<char> page(page_capacity(name.size(), count));
  std::uint64_t sector = 0;
  const std::size_t sector_size = std::max(count, SECTOR_SIZE);  // a short one is a 512's
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
    benchmark::DoNotOptimize(render(page.data(), name, ++sector, bytes.data(), count, sector_size));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * count));
}

void portable(benchmark::State& state) {
  render_pages(state, render_page_portable, true);
}
void ssse3(benchmark::State& state) {
  render_pages(state, render_page_ssse3, cpu_has_ssse3());
}
void avx2(benchmark::State& state) {
  render_pages(state, render_page_avx2, cpu_has_avx2());
}

// A full sector, a short one that ends mid-line, and full sectors of 4096 and 65536 bytes (whose
// offsets from 0x1000 take four columns).
BENCHMARK(portable)->Arg(512)->Arg(200)->Arg(4096)->Arg(65536);
BENCHMARK(ssse3)->Arg(512)->Arg(200)->Arg(4096)->Arg(65536);
BENCHMARK(avx2)->Arg(512)->Arg(200)->Arg(4096)->Arg(65536);

// The page as the listing stream makes it: the header from the one before, then the dump.
void stream_page(benchmark::State& state) {
  const std::vector<unsigned char> bytes(SECTOR_SIZE, 0x41);
  const std::string name = "random.bin";
  std::vector<char> page(page_capacity(name.size(), SECTOR_SIZE));
  const dump_renderer dump = best_dump_renderer();
  header_cache cache = make_header_cache(SECTOR_SIZE);
  std::uint64_t sector = 0;
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
    const std::size_t header =
        render_header_cached(page.data(), cache, name, ++sector, SECTOR_SIZE);
    benchmark::DoNotOptimize(header + dump(page.data() + header, bytes.data(), SECTOR_SIZE));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * SECTOR_SIZE));
}
BENCHMARK(stream_page);

// Its two parts alone: the header, and the 32 dump lines with the form feed.
void header_from_previous(benchmark::State& state) {
  const std::string name = "random.bin";
  std::vector<char> page(page_capacity(name.size(), SECTOR_SIZE));
  header_cache cache = make_header_cache(SECTOR_SIZE);
  std::uint64_t sector = 0;
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
    benchmark::DoNotOptimize(render_header_cached(page.data(), cache, name, ++sector, SECTOR_SIZE));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));  // headers
}
BENCHMARK(header_from_previous);

void dump_lines(benchmark::State& state) {
  const std::vector<unsigned char> bytes(SECTOR_SIZE, 0x41);
  std::vector<char> page(page_capacity(0, SECTOR_SIZE));
  const dump_renderer dump = best_dump_renderer();
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
    benchmark::DoNotOptimize(dump(page.data(), bytes.data(), SECTOR_SIZE));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * SECTOR_SIZE));
}
BENCHMARK(dump_lines);

// A sector's 32 full lines in colour, unmarked, by each writer: random bytes change kind at
// about every other cell.
void coloured_lines(benchmark::State& state,
                    char* (*write)(char*, const unsigned char*, std::size_t), bool available) {
  if (!available) {
    state.SkipWithError("this processor lacks the instructions");
    return;
  }
  std::vector<unsigned char> bytes(SECTOR_SIZE);
  std::mt19937 random(42);  // NOLINT(cert-msc32-c,cert-msc51-cpp): the same bytes every run
  std::generate(bytes.begin(), bytes.end(),
                [&random] { return static_cast<unsigned char>(random()); });
  const std::size_t lines = SECTOR_SIZE / LINE_BYTES;
  std::vector<char> out(lines * 400 + COLOURED_LINE_SLACK);
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
    benchmark::DoNotOptimize(write(out.data(), bytes.data(), lines));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * SECTOR_SIZE));
}

void coloured_portable(benchmark::State& state) {
  coloured_lines(state, put_coloured_lines_portable, true);
}
BENCHMARK(coloured_portable);

#ifdef TULVO_COLOURED_LINE_X86
void coloured_ssse3(benchmark::State& state) {
  coloured_lines(state, put_coloured_lines_ssse3, cpu_has_ssse3());
}
void coloured_avx2(benchmark::State& state) {
  coloured_lines(state, put_coloured_lines_avx2, cpu_has_avx2());
}
BENCHMARK(coloured_ssse3);
BENCHMARK(coloured_avx2);
#endif

#ifdef TULVO_COLOURED_LINE_AVX512
void coloured_avx512(benchmark::State& state) {
  coloured_lines(state, put_coloured_lines_avx512, cpu_has_avx512vbmi2());
}
BENCHMARK(coloured_avx512);
#endif

}  // namespace

BENCHMARK_MAIN();
