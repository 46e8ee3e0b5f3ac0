// The sectors a rescue left unread, as runs of one status, and the map a run's reads make.
#include "list/rescue_mask.h"
#include <cerrno>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "list/read_record.h"

namespace {

/// The runs of a whole walk over [0, end) in sectors of `size`, spans of one status joined as
/// the listing joins them: "d3" for 3 rescued sectors, "b1" bad, "s" non-scraped, "t"
/// non-trimmed, "n" non-tried.
std::string walk(const std::vector<map_block>& blocks, std::uint64_t end, std::size_t size) {
  rescue_mask mask{&blocks};
  std::string runs;
  int cause = 1;
  std::uint64_t sectors = 0;
  const auto put = [&] {
    if (sectors == 0) return;
    runs += cause == 0 ? 'd' : "?bstn"[-cause];
    runs += std::to_string(sectors) + " ";
  };
  for (std::uint64_t at = 0; at < end;) {
    const rescue_span span = rescue_span_at(mask, at, end, size);
    EXPECT_GE(span.sectors, 1U);
    if (span.cause != cause) {
      put();
      cause = span.cause;
      sectors = 0;
    }
    sectors += span.sectors;
    at += span.sectors * size;
  }
  put();
  return runs;
}

constexpr map_status DONE = map_status::finished;
constexpr map_status BAD = map_status::bad_sector;
constexpr map_status UNTRIED = map_status::non_tried;
constexpr map_status UNSCRAPED = map_status::non_scraped;
constexpr map_status UNTRIMMED = map_status::non_trimmed;

struct walk_case {
  std::vector<map_block> blocks;
  std::uint64_t end;
  std::size_t size;
  std::string runs;
};

TEST(RescueMask, RunsOfOneStatusTheWorstByteDecides) {
  const std::vector<walk_case> cases = {
      {{}, 2048, 512, "n4 "},
      {{{0, 2048, DONE}}, 2048, 512, "d4 "},
      {{{0, 2048, DONE}}, 2148, 512, "d4 n1 "},
      {{{0, 2100, DONE}}, 2100, 512, "d5 "},
      {{{512, 1536, DONE}}, 2048, 512, "n1 d3 "},
      {{{600, 1448, DONE}}, 2048, 512, "n2 d2 "},
      {{{0, 512, DONE}, {512, 512, BAD}, {1024, 1024, DONE}}, 2048, 512, "d1 b1 d2 "},
      // A sector of two statuses takes the first of bad, non-scraped, non-trimmed, non-tried.
      {{{0, 256, UNTRIED}, {256, 256, BAD}, {512, 1536, DONE}}, 2048, 512, "b1 d3 "},
      {{{0, 256, UNSCRAPED}, {256, 256, UNTRIMMED}, {512, 512, UNTRIED}}, 1024, 512, "s1 n1 "},
      {{{0, 256, UNTRIED}, {256, 256, UNTRIMMED}}, 512, 512, "t1 "},
      {{{0, 256, DONE}, {256, 256, UNTRIMMED}}, 512, 512, "t1 "},
      {{{0, 256, DONE}, {256, 256, DONE}, {512, 512, DONE}}, 1024, 512, "d2 "},
      // The map ends inside a sector: the rest is non-tried, unless a worse status is there.
      {{{0, 700, DONE}}, 2048, 512, "d1 n3 "},
      {{{0, 512, DONE}, {512, 100, BAD}}, 2048, 512, "d1 b1 n2 "},
      // Larger sectors take in several blocks.
      {{{0, 512, DONE}, {512, 512, BAD}, {1024, 3072, DONE}}, 4096, 1024, "b1 d3 "},
  };
  for (const walk_case& c : cases) EXPECT_EQ(walk(c.blocks, c.end, c.size), c.runs) << c.runs;
}

TEST(RescueMask, SaysTheCauses) {
  EXPECT_EQ(unrescued_text(unrescued_bad_sector), "not rescued (bad sector)");
  EXPECT_EQ(unrescued_text(unrescued_non_scraped), "not rescued (non-scraped)");
  EXPECT_EQ(unrescued_text(unrescued_non_trimmed), "not rescued (non-trimmed)");
  EXPECT_EQ(unrescued_text(unrescued_non_tried), "not rescued (non-tried)");
}

TEST(RescueMask, SavedMapsKeepTheStatusOfWhatWasNotRead) {
  EXPECT_EQ(saved_status(unrescued_bad_sector), map_status::bad_sector);
  EXPECT_EQ(saved_status(unrescued_non_scraped), map_status::non_scraped);
  EXPECT_EQ(saved_status(unrescued_non_trimmed), map_status::non_trimmed);
  EXPECT_EQ(saved_status(unrescued_non_tried), map_status::non_tried);
  EXPECT_EQ(saved_status(EIO), map_status::bad_sector);
}

std::string blocks_of(const rescue_map& map) {
  std::string text;
  for (const map_block& b : map.blocks) {
    text +=
        std::to_string(b.pos) + "+" + std::to_string(b.size) + static_cast<char>(b.status) + " ";
  }
  return text + "@" + std::to_string(map.current_pos) + map.phase;
}

TEST(ReadRecord, RunsOfOneStatusMakeOneBlock) {
  rescue_map record;
  note_bytes(record, 512, 512, DONE);
  note_bytes(record, 1024, 1024, DONE);
  note_bytes(record, 2048, 512, BAD);
  note_bytes(record, 2560, 0, BAD);
  note_bytes(record, 2560, 512, BAD);
  note_bytes(record, 3072, 100, DONE);
  EXPECT_EQ(blocks_of(record), "512+1536+ 2048+1024- 3072+100+ @0+");
  // Finished: what was read, after the range's start not tried.
  EXPECT_EQ(blocks_of(saved_map(record, 512, 3172, true)),
            "0+512? 512+1536+ 2048+1024- 3072+100+ @3172+");
  // Stopped early: the rest of the range not tried, the status line where it stopped.
  EXPECT_EQ(blocks_of(saved_map(record, 512, 8192, false)),
            "0+512? 512+1536+ 2048+1024- 3072+100+ 3172+5020? @3172?");
  EXPECT_EQ(blocks_of(saved_map({}, 0, 1024, false)), "0+1024? @0?");
  EXPECT_EQ(blocks_of(saved_map({}, 0, 0, true)), "@0+");
}

// Runs read apart (--structures) leave the bytes between them not tried, whatever the status on
// either side, so that the saved map's blocks are contiguous.
TEST(ReadRecord, BytesSkippedBetweenRunsAreNotTried) {
  rescue_map record;
  note_bytes(record, 0, 1536, DONE);
  note_bytes(record, 4096, 512, DONE);
  note_bytes(record, 8192, 512, BAD);
  note_bytes(record, 8704, 512, BAD);
  EXPECT_EQ(blocks_of(record), "0+1536+ 1536+2560? 4096+512+ 4608+3584? 8192+1024- @0+");
  EXPECT_EQ(blocks_of(saved_map(record, 0, 16384, false)),
            "0+1536+ 1536+2560? 4096+512+ 4608+3584? 8192+1024- 9216+7168? @9216?");
}

// After a failed write, only the bytes noted before the last write known to have reached DEVICE
// stay: cut at an offset, in a block, at a block's edge, before all, past all.
TEST(ReadRecord, KeepsOnlyTheBytesBeforeAnOffset) {
  rescue_map record;
  note_bytes(record, 512, 1536, DONE);
  note_bytes(record, 2048, 1024, BAD);
  note_bytes(record, 3072, 100, DONE);
  const struct {
    std::uint64_t offset;
    const char* kept;
  } cases[] = {
      {4096, "512+1536+ 2048+1024- 3072+100+ @0+"},
      {3172, "512+1536+ 2048+1024- 3072+100+ @0+"},
      {3000, "512+1536+ 2048+952- @0+"},
      {2048, "512+1536+ @0+"},
      {1024, "512+512+ @0+"},
      {512, "@0+"},
      {0, "@0+"},
  };
  for (const auto& c : cases) {
    rescue_map kept = record;
    keep_before(kept, c.offset);
    EXPECT_EQ(blocks_of(kept), c.kept) << c.offset;
  }
  // Saved, the rest of the range is not tried.
  rescue_map kept = record;
  keep_before(kept, 1024);
  EXPECT_EQ(blocks_of(saved_map(kept, 512, 3172, false)), "0+512? 512+512+ 1024+2148? @1024?");
}

// While a run goes on, its map is saved once it is due, then MAP_SAVE_EVERY later again; a save
// holds only the bytes noted before `written`, those known to be in the listing.
TEST(ReadRecord, SavedAtLeastEveryThirtySeconds) {
  using std::chrono::seconds;
  const std::chrono::steady_clock::time_point start{};
  std::vector<std::string> saved;
  map_keeper keeper{
      {}, [&](const rescue_map& map) { saved.push_back(blocks_of(map)); }, start + MAP_SAVE_EVERY};
  EXPECT_EQ(MAP_SAVE_EVERY, seconds(30));
  save_when_due(keeper, start + seconds(29));
  EXPECT_TRUE(saved.empty());
  note_bytes(keeper.record, 0, 512, DONE);
  keeper.written = 512;
  save_when_due(keeper, start + seconds(30));
  save_when_due(keeper, start + seconds(59));
  note_bytes(keeper.record, 512, 512, BAD);
  note_bytes(keeper.record, 1024, 1024, DONE);
  // The last 512 bytes noted (a run of repeats, say) have no line in the listing yet.
  keeper.written = 1536;
  save_when_due(keeper, start + seconds(61));
  EXPECT_EQ(saved, (std::vector<std::string>{"0+512+ @0+", "0+512+ 512+512- 1024+512+ @0+"}));
  EXPECT_EQ(keeper.due, start + seconds(91));
  EXPECT_EQ(blocks_of(keeper.record), "0+512+ 512+512- 1024+1024+ @0+");
}

}  // namespace
