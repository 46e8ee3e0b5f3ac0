// The same-storage check on identities made by hand: files, partitions and loop devices
// stacked on one another, each pair compared both ways round.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "system/file_identity.h"

namespace {

constexpr std::uint64_t VOLUME = 0x801;
constexpr std::uint64_t DEV_VOLUME = 5;  // where device nodes live

file_identity file(std::uint64_t index) {
  file_identity identity{};
  identity.kind = file_kind::regular;
  identity.volume = VOLUME;
  identity.index = index;
  return identity;
}

// A block device `device` on disk `disk`, then the layers beneath, then what ends the stack: a
// file's index (0: none).
file_identity block(std::uint64_t device, std::uint64_t disk,
                    std::initializer_list<block_layer> beneath = {}, std::uint64_t file_index = 0) {
  file_identity identity{};
  identity.kind = file_kind::block_device;
  identity.volume = DEV_VOLUME;
  identity.index = 1000 + device;
  identity.device = device;
  identity.whole_disk = disk;
  for (const block_layer& layer : beneath) identity.beneath[identity.depth++] = layer;
  identity.has_backing_file = file_index != 0;
  identity.backing_volume = VOLUME;
  identity.backing_index = file_index;
  return identity;
}

// Device numbers: loop devices LA (10), LB (11) over LA, LC (12) another loop of F; a loop
// disk LP (20) of G with partitions LP1 (21) and LP2 (22); LQ (30) over LP1, LR (31) over LQ;
// a disk SDA (40) with SDA1 (41), SDA2 (42); LS (50) over SDA1; LT (60) over H.
constexpr std::uint64_t F = 100, G = 200, H = 300;
const file_identity FILE_F = file(F), FILE_G = file(G), FILE_H = file(H);
const file_identity LA = block(10, 10, {}, F);
const file_identity LB = block(11, 11, {{10, 10}}, F);
const file_identity LC = block(12, 12, {}, F);
const file_identity LP = block(20, 20, {}, G);
const file_identity LP1 = block(21, 20, {}, G);
const file_identity LP2 = block(22, 20, {}, G);
const file_identity LQ = block(30, 30, {{21, 20}}, G);
const file_identity LR = block(31, 31, {{30, 30}, {21, 20}}, G);
const file_identity SDA = block(40, 40);
const file_identity SDA1 = block(41, 40);
const file_identity SDA2 = block(42, 40);
const file_identity LS = block(50, 50, {{41, 40}});
const file_identity LT = block(60, 60, {}, H);

struct pair_case {
  const char* what;
  const file_identity& a;
  const file_identity& b;
  bool overlap;
};

const pair_case CASES[] = {
    {"a loop of a loop and the file", LB, FILE_F, true},
    {"a loop of a loop and the loop beneath", LB, LA, true},
    {"a loop of a loop and another loop of the file", LB, LC, true},
    {"two loops of one file", LA, LC, true},
    {"a loop over a partition and the loop's file", LQ, FILE_G, true},
    {"a loop over a partition and that partition", LQ, LP1, true},
    {"a loop over a partition and the partition's disk", LQ, LP, true},
    {"a loop over a partition and the disk's other partition", LQ, LP2, false},
    {"two levels over a partition and the other partition", LR, LP2, false},
    {"two levels over a partition and the partition", LR, LP1, true},
    {"two levels over a partition and the level between", LR, LQ, true},
    {"two levels over a partition and the file", LR, FILE_G, true},
    {"a partition and another file", LP1, FILE_F, false},
    {"a loop of a loop and another file", LB, FILE_G, false},
    {"a loop of a loop and a loop of another file", LB, LT, false},
    {"loops of two files", LA, LT, false},
    {"a loop over a disk's partition and that partition", LS, SDA1, true},
    {"a loop over a disk's partition and the disk", LS, SDA, true},
    {"a loop over a disk's partition and the other partition", LS, SDA2, false},
    {"a loop over a disk's partition and a file", LS, FILE_F, false},
    {"two partitions of a disk", SDA1, SDA2, false},
    {"a disk and its partition", SDA, SDA2, true},
};

TEST(FileIdentity, StacksOverlapWhereTheyMeet) {
  for (const pair_case& c : CASES) {
    EXPECT_EQ(writes_over(c.a, c.b), c.overlap) << c.what;
    EXPECT_EQ(writes_over(c.b, c.a), c.overlap) << c.what << ", the other way round";
  }
}

TEST(FileIdentity, DeeperThanFollowedIsTakenToOverlap) {
  file_identity deep = block(70, 70, {{71, 71}});
  EXPECT_FALSE(writes_over(deep, FILE_F));
  deep.deeper = true;
  EXPECT_TRUE(writes_over(deep, FILE_F));
  EXPECT_TRUE(writes_over(SDA1, deep));
  file_identity fifo{};
  fifo.kind = file_kind::fifo;
  EXPECT_FALSE(writes_over(deep, fifo));
}

TEST(FileIdentity, SameFilesAndNodes) {
  EXPECT_TRUE(writes_over(FILE_F, file(F)));
  EXPECT_FALSE(writes_over(FILE_F, FILE_G));
  EXPECT_TRUE(writes_over(LA, block(10, 10, {}, F)));
  file_identity fifo{};
  fifo.kind = file_kind::fifo;
  fifo.index = 7;
  EXPECT_TRUE(writes_over(fifo, fifo));
  file_identity terminal{};
  terminal.kind = file_kind::terminal;
  EXPECT_FALSE(writes_over(terminal, terminal));  // a terminal is not storage
  EXPECT_TRUE(same_node(terminal, terminal));
}

}  // namespace
