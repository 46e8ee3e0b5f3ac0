/*
 * Builds Btrfs superblocks in memory, lays them on a simulated disk and checks the titles, fields
 * and failed checks that filesystem_structures reports. btrfs_superblock makes a copy whose stored
 * place and checksum are consistent; a test may damage it before handing it to sparse_disk as a
 * piece. structures() answers reads from those pieces and returns what was found. Along the way
 * read_outside records a read that leaves the disk, so it means something only after structures()
 * has run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "disk/crc32.h"
#include "superblock_fields.h"

namespace {

constexpr std::uint64_t PRIMARY = 65536;
constexpr std::uint64_t MIRROR_1 = std::uint64_t{64} << 20U;
// The shift must be done in 64 bits: 256 << 30 is 2^38, more than a 32-bit int holds.
constexpr std::uint64_t MIRROR_2 = std::uint64_t{256} << 30U;

/// A Btrfs superblock that names `at` as its place, its checksum right.
std::vector<unsigned char> btrfs_superblock(std::uint64_t at) {
  disk_image sb(4096);
  sb.put64(0x30, at);
  sb.put64(0x38, 0x1 | std::uint64_t{1} << 32U);
  sb.text(0x40, "_BHRfS_M");
  // 0x341 sets bits 0, 6, 8 and 9, which the listing names; bit 20 (0x100000) is expected to print
  // as plain hex.
  sb.put64(0xBC, 0x341 | 0x100000);
  sb.text(0x12B, "btr");
  for (std::size_t i = 0; i < 16; ++i) sb.bytes[0x20 + i] = static_cast<unsigned char>(i);
  // Must stay the last write: the sum covers bytes 32 to 4095, so a later change there would make
  // it stale. It is stored ahead of that range and so does not alter what it sums.
  sb.put32(0, crc32c(sb.bytes.data() + 32, 4096 - 32));
  return sb.bytes;
}

/// A disk of `size` bytes, zeros but for the pieces put in it.
struct sparse_disk {
  std::uint64_t size;
  std::vector<std::pair<std::uint64_t, std::vector<unsigned char>>> pieces;
  bool read_outside = false;

  std::vector<structure_fields> structures() {
    const read_bytes read = [this](std::uint64_t offset, unsigned char* out, std::size_t n) {
      // Testing offset first keeps size - offset from wrapping, and comparing n with the remainder
      // avoids overflow in offset + n. A read that crosses the end is refused whole.
      if (offset > size || n > size - offset) {
        read_outside = true;
        return false;
      }
      std::fill(out, out + n, 0);
      for (const auto& [at, bytes] : pieces) {
        for (std::size_t i = 0; i < bytes.size(); ++i) {
          if (at + i >= offset && at + i < offset + n) out[at + i - offset] = bytes[i];
        }
      }
      return true;
    };
    std::vector<structure_fields> found;
    filesystem_structures(read, size, field_context{0, 512, 512}, found);
    return found;
  }
};

TEST(BtrfsFields, ValuesByName) {
  sparse_disk disk{1 << 20, {{PRIMARY, btrfs_superblock(PRIMARY)}}};
  const std::vector<structure_fields> found = disk.structures();
  ASSERT_EQ(places_of(found), (std::vector<placed>{{PRIMARY, "Btrfs superblock"}}));
  EXPECT_EQ(found[0].size, 4096U);
  EXPECT_TRUE(found[0].failed_checks.empty());
  const std::uint32_t sum = be32(disk.pieces[0].second.data());  // shown in stored order
  const std::pair<std::string, std::string> cases[] = {
      {"checksum", "000-01f  checksum: " + hex8(sum) + " (matches)"},
      {"filesystem UUID", "020-02f  filesystem UUID: 00010203-0405-0607-0809-0a0b0c0d0e0f"},
      {"this copy's place (bytes)", "030-037  this copy's place (bytes): 65536 (0x10000)"},
      {"flags", "038-03f  flags: WRITTEN, SEEDING"},
      {"magic", "040-047  magic: \"_BHRfS_M\""},
      {"incompatible flags",
       "0bc-0c3  incompatible flags: MIXED_BACKREF, EXTENDED_IREF, SKINNY_METADATA, NO_HOLES, "
       "0x100000"},
      {"checksum type", "0c4-0c5  checksum type: 0 (crc32c)"},
      {"label", "12b-22a  label: \"btr\""},
  };
  for (const auto& [name, line] : cases) EXPECT_EQ(field_text(found[0], name), line);
}

TEST(BtrfsFields, FailedChecksNamed) {
  std::vector<unsigned char> damaged = btrfs_superblock(PRIMARY);
  // Byte 4095 is the last one summed, so this also shows that the check runs to the superblock's
  // very end.
  damaged[4095] ^= 1U;
  // Built for byte 4096 but placed at PRIMARY below: its checksum is right, so the place check
  // alone fails.
  std::vector<unsigned char> moved = btrfs_superblock(4096);
  std::vector<unsigned char> other_sum = btrfs_superblock(PRIMARY);
  other_sum[0xC4] = 1;  // xxhash64: not checked
  struct check_case {
    std::vector<unsigned char> superblock;
    std::vector<std::string> failed;
  };
  const check_case cases[] = {
      {damaged, {"superblock checksum does not match"}},
      {moved, {"this copy names its place as byte 4096, not 65536"}},
      {other_sum, {}},
  };
  for (const check_case& c : cases) {
    sparse_disk disk{1 << 20, {{PRIMARY, c.superblock}}};
    const std::vector<structure_fields> found = disk.structures();
    ASSERT_EQ(found.size(), 1U);
    EXPECT_EQ(found[0].failed_checks, c.failed);
  }
  sparse_disk disk{1 << 20, {{PRIMARY, other_sum}}};
  std::string stored;  // the 32 bytes as they are kept
  for (std::size_t i = 0; i < 32; ++i) {
    char byte[4];
    std::snprintf(byte, sizeof byte, i == 0 ? "%02x" : " %02x", other_sum[i]);
    stored += byte;
  }
  EXPECT_EQ(field_text(disk.structures()[0], "checksum"),
            "000-01f  checksum: " + stored + " (not checked: not crc32c)");
  EXPECT_EQ(field_text(disk.structures()[0], "checksum type"),
            "0c4-0c5  checksum type: 1 (xxhash64)");
}

TEST(BtrfsFields, MirrorsWhereTheDiskReachesThem) {
  struct mirror_case {
    const char* what;
    std::uint64_t size;
    std::vector<std::uint64_t> copies;
    std::vector<placed> expected;
  };
  // The sizes end 4096 bytes past a mirror, the least that holds it whole. A missing mirror reads
  // as zeros and is left out without a failed check; without a primary, even intact mirrors are
  // not listed.
  const mirror_case cases[] = {
      {"the first mirror",
       MIRROR_1 + 4096,
       {PRIMARY, MIRROR_1},
       {{PRIMARY, "Btrfs superblock"}, {MIRROR_1, "Btrfs superblock (mirror at 64 MiB)"}}},
      {"both",
       MIRROR_2 + 4096,
       {PRIMARY, MIRROR_1, MIRROR_2},
       {{PRIMARY, "Btrfs superblock"},
        {MIRROR_1, "Btrfs superblock (mirror at 64 MiB)"},
        {MIRROR_2, "Btrfs superblock (mirror at 256 GiB)"}}},
      {"a mirror without its magic",
       MIRROR_2 + 4096,
       {PRIMARY, MIRROR_2},
       {{PRIMARY, "Btrfs superblock"}, {MIRROR_2, "Btrfs superblock (mirror at 256 GiB)"}}},
      {"mirrors without the primary", MIRROR_2 + 4096, {MIRROR_1, MIRROR_2}, {}},
  };
  for (const mirror_case& c : cases) {
    sparse_disk disk{c.size, {}};
    for (const std::uint64_t at : c.copies) disk.pieces.emplace_back(at, btrfs_superblock(at));
    const std::vector<structure_fields> found = disk.structures();
    EXPECT_EQ(places_of(found), c.expected) << c.what;
    for (const structure_fields& s : found) EXPECT_TRUE(s.failed_checks.empty()) << s.title;
    EXPECT_FALSE(disk.read_outside) << c.what;
  }
  // A mirror the disk's end cuts short: its fields as far as they go.
  sparse_disk cut{MIRROR_1 + 100, {{PRIMARY, btrfs_superblock(PRIMARY)}}};
  // The piece is 4096 bytes long, but the disk ends 100 bytes into it. The magic, bytes 64 to 71,
  // is still within reach, while the label starts at byte 299.
  cut.pieces.emplace_back(MIRROR_1, btrfs_superblock(MIRROR_1));
  const std::vector<structure_fields> found = cut.structures();
  ASSERT_EQ(found.size(), 2U);
  EXPECT_EQ(found[1].failed_checks,
            std::vector<std::string>{"superblock is cut short by the end of the disk"});
  EXPECT_EQ(field_text(found[1], "magic"), "040-047  magic: \"_BHRfS_M\"");
  EXPECT_EQ(field_text(found[1], "label"), "absent");
  EXPECT_EQ(field_text(found[1], "checksum"),
            "000-01f  checksum: " + hex8(be32(cut.pieces[1].second.data())) +
                " (not checked: the superblock is cut short)");
  // A request for the full 4096 bytes at the mirror would have set this flag, so the read has to
  // be shortened.
  EXPECT_FALSE(cut.read_outside);
}

}  // namespace
