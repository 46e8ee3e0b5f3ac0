// Listing parser throughput, in bytes of listing read per second: a rendered 1 MiB of random
// data, plain and with every LF as CR LF (which leaves the full-line path); and the check of a
// 24 MiB listing in memory on 1 to 16 threads.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "list/listing_limits.h"
#include "list/sector_listing.h"
#include "restore/check.h"
#include "restore/parser.h"

namespace {

std::string random_listing(bool crs_before_lfs, std::size_t size = std::size_t{1} << 20) {
  std::mt19937 random(42);  // NOLINT(cert-msc32-c,cert-msc51-cpp): the same bytes every run
  std::vector<unsigned char> bytes(size);
  std::generate(bytes.begin(), bytes.end(),
                [&random] { return static_cast<unsigned char>(random()); });
  std::string listing;
  std::vector<char> page(page_capacity(10, SECTOR_SIZE));
  for (std::size_t at = 0; at < bytes.size(); at += SECTOR_SIZE) {
    const std::size_t length = render_page(page.data(), "random.bin", at / SECTOR_SIZE + 1,
                                           bytes.data() + at, SECTOR_SIZE, SECTOR_SIZE);
    listing.append(page.data(), length);
  }
  if (!crs_before_lfs) return listing;
  std::string converted;
  for (const char c : listing) {
    if (c == '\n') converted += '\r';
    converted += c;
  }
  return converted;
}

// Fed in 64 KiB chunks, as the writer reads.
void parse(benchmark::State& state, bool crs_before_lfs) {
  const std::string listing = random_listing(crs_before_lfs);
  constexpr std::size_t CHUNK = std::size_t{64} * 1024;
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
    listing_parser parser = make_listing_parser();
    std::size_t pages = 0;
    for (std::size_t at = 0; at < listing.size(); at += CHUNK) {
      std::string_view chunk = std::string_view(listing).substr(at, CHUNK);
      while (!chunk.empty()) {
        const parse_step step = parse_listing(parser, chunk);
        chunk.remove_prefix(step.consumed);
        pages += step.page_ready ? 1 : 0;
      }
    }
    if (!finish_listing(parser) || pages != 2048) state.SkipWithError("listing did not restore");
    benchmark::DoNotOptimize(parser.page);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * listing.size()));
}

void plain(benchmark::State& state) {
  parse(state, false);
}
void crs_before_lfs(benchmark::State& state) {
  parse(state, true);
}

BENCHMARK(plain);
BENCHMARK(crs_before_lfs);

void check_in_memory(benchmark::State& state) {
  static const std::string listing = random_listing(false, std::size_t{24} << 20);
  const listing_text text{listing, nullptr, nullptr, nullptr};
  const auto threads = static_cast<unsigned>(state.range(0));
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
    const listing_check check = check_listing_text(text, {}, {threads});
    if (!check.passed) state.SkipWithError("listing did not pass");
    benchmark::DoNotOptimize(check);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * listing.size()));
}

BENCHMARK(check_in_memory)->RangeMultiplier(2)->Range(1, 16)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
