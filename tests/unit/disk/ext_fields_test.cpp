/*
 * Builds ext superblocks field by field in a disk image held in memory and compares what is
 * reported for them: titles, places, field lines and failed checks. put_superblock lays down the
 * geometry and feature words, a test adds further fields, and set_checksum follows because it sums
 * the bytes already there. structures_of then yields the structures found, places_of reduces them
 * to offset and title, and field_text picks out one line by name. The backup tests plant copies
 * where the primary's numbers put them, and read_outside tells of a read past the image.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "disk/crc32.h"
#include "superblock_fields.h"

namespace {

// An ext volume keeps its primary superblock 1024 bytes in, whatever its block size: with 4 KiB
// blocks it lies inside block 0.
constexpr std::size_t SB = 1024;

/// The numbers that place an ext superblock's groups.
struct ext_shape {
  // The block size is 1024 << log_block: 0 gives 1 KiB, 2 gives 4 KiB.
  std::uint32_t log_block;
  // The low 32 bits only; a test that wants the high half writes it at 0x150 itself.
  std::uint32_t blocks;
  std::uint32_t per_group;
  // Group g starts at block first_data_block + g * per_group. It is 1 with 1 KiB blocks, where the
  // superblock fills block 1, and 0 with larger ones.
  std::uint32_t first_data_block;
  std::uint32_t compat;
  // Some of these bits change how the rest is read: 0x80 (64bit) brings in the counts' high
  // halves, and 0x8 marks a journal device.
  std::uint32_t incompat;
  // 0x1 is sparse_super, backups in a few groups only; 0x400 is metadata_csum, without which the
  // checksum is not compared.
  std::uint32_t ro_compat;
};

// Writes just these words at byte offset `at`, so fields set earlier at the same places are lost.
// A backup carries its own group number at 0x5A; the primary's is 0.
void put_superblock(disk_image& image, std::size_t at, const ext_shape& shape,
                    std::uint16_t group = 0) {
  image.put32(at + 0x04, shape.blocks);
  image.put32(at + 0x14, shape.first_data_block);
  image.put32(at + 0x18, shape.log_block);
  image.put32(at + 0x20, shape.per_group);
  image.put16(at + 0x38, 0xEF53);
  image.put16(at + 0x5A, group);
  image.put32(at + 0x5C, shape.compat);
  image.put32(at + 0x60, shape.incompat);
  image.put32(at + 0x64, shape.ro_compat);
}

/// metadata_csum's checksum: the CRC-32C register after the first 1020 bytes, not inverted.
std::uint32_t set_checksum(disk_image& image, std::size_t at) {
  // The type byte lies inside the summed bytes, so it has to be set before the sum is taken.
  image.bytes[at + 0x175] = 1;  // crc32c
  // crc32c() returns the usual inverted result, so ~ brings back the bare register. The 1020 bytes
  // end at 0x3FC, where the sum itself is kept, so storing it does not alter what was summed.
  const std::uint32_t sum = ~crc32c(image.bytes.data() + at, 1020);
  image.put32(at + 0x3FC, sum);
  return sum;
}

TEST(ExtFields, ValuesByName) {
  disk_image image(16384);
  // 0x80000004 is has_journal and a bit with no name, which must show as hex. Group 1 would start
  // at 32768 * 4096 bytes, 128 MiB in, so this 16 KiB image can list the primary alone.
  put_superblock(image, SB, {2, 0x10, 32768, 0, 0x80000004, 0x2C2, 0x401});
  image.put32(SB + 0x00, 2048);
  image.put32(SB + 0x150, 1);  // the block count's high half
  image.put32(SB + 0x0C, 7);
  image.put32(SB + 0x1C, 2);
  // With the high byte set on the next line the time is 2^32 + 5 seconds, five past the moment
  // where 32 bits wrap (2106-02-07 06:28:16).
  image.put32(SB + 0x30, 5);
  image.bytes[SB + 0x274] = 1;  // the write time's high byte: past 2106
  image.put32(SB + 0x108, 1766700000);
  // This limit is a signed number: the line must read -1, not 65535.
  image.put16(SB + 0x36, 0xFFFF);
  image.put16(SB + 0x3A, 3);
  image.put16(SB + 0x3C, 2);
  image.put32(SB + 0x48, 3);
  image.put32(SB + 0x4C, 1);
  for (std::size_t i = 0; i < 16; ++i) image.bytes[SB + 0x68 + i] = static_cast<unsigned char>(i);
  image.text(SB + 0x78, "a\x1b[2J\"b");
  image.text(SB + 0x88, "/mnt/point");
  image.bytes[SB + 0xFC] = 1;
  // 0x6C is 0x60 + 0x8 + 0x4. The two bits of 0x60 form one journal mode, so they give a single
  // name and not one for each bit.
  image.put32(SB + 0x100, 0x6C);
  image.put32(SB + 0x160, 0x1);
  image.bytes[SB + 0x174] = 4;
  // Taken once the other fields are in: a summed byte changed after this would put a mismatch in
  // failed_checks.
  const std::uint32_t sum = set_checksum(image, SB);

  const std::vector<structure_fields> found = structures_of(image);
  ASSERT_EQ(places_of(found), (std::vector<placed>{{SB, "ext4 superblock"}}));
  const structure_fields& s = found[0];
  EXPECT_EQ(s.size, 1024U);
  EXPECT_TRUE(s.failed_checks.empty());
  // The offsets are hex, counted from the superblock's start, both ends included. The block
  // count's line sits at its low half but shows the joined number, 2^32 + 16 = 4294967312; the
  // high half has a line of its own as well.
  const std::pair<std::string, std::string> cases[] = {
      {"inode count", "000-003  inode count: 2048 (0x800)"},
      {"block count", "004-007  block count: 4294967312 (0x100000010)"},
      {"free blocks", "00c-00f  free blocks: 7 (0x7)"},
      {"block size", "018-01b  block size: 2 (4096 bytes)"},
      {"cluster size", "01c-01f  cluster size: 2 (4096 bytes)"},
      {"last write time", "030-033  last write time: 2106-02-07 06:28:21 UTC"},
      {"last mount time", "02c-02f  last mount time: 0 (not set)"},
      {"maximum mount count", "036-037  maximum mount count: -1 (0xffff)"},
      {"magic", "038-039  magic: 0xef53"},
      {"state", "03a-03b  state: 3 (clean with errors)"},
      {"errors behaviour", "03c-03d  errors behaviour: 2 (remount read-only)"},
      {"creator OS", "048-04b  creator OS: 3 (FreeBSD)"},
      {"revision", "04c-04f  revision: 1 (dynamic)"},
      {"compatible features", "05c-05f  compatible features: has_journal, 0x80000000"},
      {"incompatible features", "060-063  incompatible features: filetype, extent, 64bit, flex_bg"},
      {"read-only compatible features",
       "064-067  read-only compatible features: sparse_super, metadata_csum"},
      {"UUID", "068-077  UUID: 00010203-0405-0607-0809-0a0b0c0d0e0f"},
      {"volume name", "078-087  volume name: \"a?[2J\\\"b\""},
      {"last mounted on", "088-0c7  last mounted on: \"/mnt/point\""},
      {"default directory hash", "0fc-0fc  default directory hash: 1 (half_md4)"},
      {"default mount options",
       "100-103  default mount options: journal_data_writeback, user_xattr, acl"},
      {"filesystem created", "108-10b  filesystem created: 2025-12-25 22:00:00 UTC"},
      {"block count, high 32 bits", "150-153  block count, high 32 bits: 1 (0x1)"},
      {"flags", "160-163  flags: signed_directory_hash"},
      {"flex block group size", "174-174  flex block group size: 4 (16 groups)"},
      {"checksum type", "175-175  checksum type: 1 (crc32c)"},
      {"checksum", "3fc-3ff  checksum: " + hex8(sum) + " (matches)"},
  };
  for (const auto& [name, line] : cases) EXPECT_EQ(field_text(s, name), line);
}

TEST(ExtFields, HighHalvesOnlyWith64bit) {
  disk_image image(16384);
  // Incompatible features 0x2 lack 64bit (0x80), and read-only compatible 0x1 lacks metadata_csum
  // (0x400).
  put_superblock(image, SB, {0, 0x10, 8192, 1, 0, 0x2, 0x1});
  image.put32(SB + 0x150, 1);  // not part of the count without 64bit
  const std::vector<structure_fields> found = structures_of(image);
  ASSERT_EQ(places_of(found), (std::vector<placed>{{SB, "ext2 superblock"}}));
  EXPECT_EQ(field_text(found[0], "block count"), "004-007  block count: 16 (0x10)");
  // field_text gives "absent" for a field that is not listed, so the set word at 0x150 must
  // neither be added nor shown.
  EXPECT_EQ(field_text(found[0], "block count, high 32 bits"), "absent");
  EXPECT_EQ(field_text(found[0], "free blocks, high 32 bits"), "absent");
  EXPECT_EQ(field_text(found[0], "checksum"),
            "3fc-3ff  checksum: 0x00000000 (not checked: no metadata_csum)");
}

TEST(ExtFields, FailedChecksNamed) {
  struct check_case {
    const char* what;
    // An offset within the superblock; 0 means no change, as the sound case needs.
    std::size_t at;
    std::uint32_t value;
    bool after_checksum;  ///< changed once the checksum is set
    std::vector<std::string> failed;
  };
  // A field changed before the sum fails its own check only; changed after it, the sum fails too.
  // The checksum type is the exception: with a type other than crc32c no mismatch is reported. Log
  // 7 is the first size refused, 1024 << 7 being 128 KiB.
  const check_case cases[] = {
      {"sound", 0, 0, false, {}},
      {"a byte changed after the checksum", 0x200, 1, true, {"superblock checksum does not match"}},
      {"a block size past 64 KiB", 0x18, 30, false, {"block size (log 30) is past 64 KiB"}},
      {"no blocks per group", 0x20, 0, false, {"blocks per group is 0"}},
      {"another checksum type", 0x175, 2, true, {"checksum type 2 is not crc32c"}},
      {"both",
       0x18,
       7,
       true,
       {"block size (log 7) is past 64 KiB", "superblock checksum does not match"}},
  };
  for (const check_case& c : cases) {
    disk_image image(16384);
    put_superblock(image, SB, {0, 16, 8192, 1, 0, 0x2, 0x401});
    const auto change = [&image, &c] {
      if (c.at == 0x175)
        image.bytes[SB + c.at] = static_cast<unsigned char>(c.value);
      else if (c.at != 0)
        image.put32(SB + c.at, c.value);
    };
    if (!c.after_checksum) change();
    set_checksum(image, SB);
    if (c.after_checksum) change();
    const std::vector<structure_fields> found = structures_of(image);
    ASSERT_EQ(found.size(), 1U) << c.what;
    EXPECT_EQ(found[0].failed_checks, c.failed) << c.what;
  }
  // The verdict names the sum it computed.
  disk_image image(16384);
  put_superblock(image, SB, {0, 16, 8192, 1, 0, 0x2, 0x401});
  const std::uint32_t sum = set_checksum(image, SB);
  // The stored sum lies outside the summed bytes, so the computed one is still `sum`.
  image.put32(SB + 0x3FC, 0x12345678);
  EXPECT_EQ(field_text(structures_of(image)[0], "checksum"),
            "3fc-3ff  checksum: 0x12345678 (does not match: computed " + hex8(sum) + ")");
}

TEST(ExtFields, BackupsWhereThePrimaryNamesThem) {
  struct backup_case {
    const char* what;
    ext_shape shape;
    std::vector<std::uint32_t> groups;  ///< those that keep a copy
    std::size_t image_kib;
  };
  // sparse_super keeps copies in group 1 and in the powers of 3, 5 and 7. From block 1, 97 blocks
  // make 96 / 8 = 12 groups, numbered 0 to 11. In the cut short case group 27 starts at block 217
  // of 224, while the next, 49, would start at block 393.
  const backup_case cases[] = {
      // 1 KiB blocks from block 1, 8 blocks a group, 12 groups: 1, 3, 5, 7, 9.
      {"sparse_super", {0, 97, 8, 1, 0, 0x2, 0x1}, {1, 3, 5, 7, 9}, 128},
      // 4 KiB blocks from block 0: a copy at the start of a group's first block.
      {"4 KiB blocks", {2, 64, 8, 0, 0, 0x2, 0x1}, {1, 3, 5, 7}, 256},
      // sparse_super2 names its two groups.
      {"sparse_super2", {0, 97, 8, 1, 0x200, 0x2, 0x1}, {1, 10}, 128},
      // Without sparse_super every group keeps one.
      {"every group", {0, 41, 8, 1, 0, 0x2, 0}, {1, 2, 3, 4}, 64},
      // A block count past the disk's end: the copies the disk holds.
      {"cut short", {0, 1000, 8, 1, 0, 0x2, 0x1}, {1, 3, 5, 7, 9, 25, 27}, 224},
  };
  for (const backup_case& c : cases) {
    disk_image image(c.image_kib * 1024);
    put_superblock(image, SB, c.shape);
    // The two groups are stored as 10, then 1, yet the copies are expected in the order of their
    // places.
    if (c.shape.compat == 0x200) {
      image.put32(SB + 0x24C, 10);
      image.put32(SB + 0x250, 1);
    }
    const std::size_t block = std::size_t{1024} << c.shape.log_block;
    std::vector<placed> expected{{SB, "ext2 superblock"}};
    for (const std::uint32_t g : c.groups) {
      // Group 3 of the first case starts at block 1 + 3 * 8 = 25, byte 25600; group 1 with 4 KiB
      // blocks at block 8, byte 32768. The cast keeps the product from being worked out in 32
      // bits.
      const std::size_t first_block =
          c.shape.first_data_block + static_cast<std::size_t>(g) * c.shape.per_group;
      const std::size_t at = first_block * block;
      put_superblock(image, at, c.shape, static_cast<std::uint16_t>(g));
      expected.push_back({at, "ext2 superblock (backup in group " + std::to_string(g) + ")"});
    }
    const std::vector<structure_fields> found = structures_of(image);
    EXPECT_EQ(places_of(found), expected) << c.what;
    EXPECT_FALSE(image.read_outside) << c.what;
    // EXPECT_EQ goes on after a mismatch, so found[1] needs this guard.
    if (found.size() > 1) {
      EXPECT_EQ(field_text(found[1], "block group of this copy"),
                "05a-05b  block group of this copy: 1 (0x1)")
          << c.what;
    }
  }
}

TEST(ExtFields, BackupsWithoutTheirMagicOrPastTheLimitLeftOut) {
  // Without sparse_super, 200 groups of 8 blocks: at most 64 copies are looked for.
  disk_image image(std::size_t{1700} * 1024);
  // Group 199 starts 1593 KiB in, well inside the image, so it is the limit and not the disk's end
  // that stops the search.
  const ext_shape shape{0, 1601, 8, 1, 0, 0x2, 0};
  put_superblock(image, SB, shape);
  for (std::size_t g = 1; g < 200; ++g) {
    // The limit counts the places looked at, not the copies found: groups 1 to 64 are tried, group
    // 2 fails, and the last one listed is 64.
    if (g != 2) put_superblock(image, (1 + g * 8) * 1024, shape, static_cast<std::uint16_t>(g));
  }
  const std::vector<structure_fields> found = structures_of(image);
  ASSERT_EQ(found.size(), 64U);  // the primary and 63 copies: group 2 has no magic
  EXPECT_EQ(found[1].title, "ext2 superblock (backup in group 1)");
  EXPECT_EQ(found[2].title, "ext2 superblock (backup in group 3)");
  EXPECT_EQ(found.back().title, "ext2 superblock (backup in group 64)");
}

TEST(ExtFields, AbsurdSizesReadNothingPastTheDisk) {
  // Each shape strains other arithmetic: a shift by 0xFFFFFFFF, wider than an integer; a first
  // block that 64 KiB blocks put near byte 2^48; a group of 0xFFFFFFFF blocks; and a count of 0
  // below first block 1, where an unsigned difference would wrap.
  const ext_shape shapes[] = {
      {0xFFFFFFFF, 0xFFFFFFFF, 1, 0, 0, 0x80, 0x1},
      {6, 0xFFFFFFFF, 1, 0xFFFFFFFE, 0, 0x80, 0x1},
      {0, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0, 0, 0},
      {0, 0, 8, 1, 0, 0, 0x1},
  };
  for (const ext_shape& shape : shapes) {
    disk_image image(8192);
    put_superblock(image, SB, shape);
    // The first two shapes have 64bit, which makes their count 2^64 - 1; the other two must ignore
    // this word.
    image.put32(SB + 0x150, 0xFFFFFFFF);
    const std::vector<structure_fields> found = structures_of(image);
    EXPECT_EQ(found.size(), 1U);
    EXPECT_FALSE(image.read_outside);
  }
}

TEST(ExtFields, JournalDeviceAndCutShortHead) {
  disk_image journal(8192);
  put_superblock(journal, SB, {0, 97, 8, 1, 0, 0x8, 0x1});
  EXPECT_EQ(places_of(structures_of(journal)),
            (std::vector<placed>{{SB, "ext journal superblock"}}));
  disk_image short_disk(2000);  // the superblock does not fit
  // The magic at byte 1080 is inside the 2000 bytes, but the superblock would end at 2048: the
  // magic alone is not enough.
  short_disk.put16(SB + 0x38, 0xEF53);
  EXPECT_TRUE(structures_of(short_disk).empty());
}

TEST(ExtFields, PlacesCountedFromTheInputsStart) {
  // A partition 1 MiB into the input: the primary and its backup there, counted from byte 0.
  constexpr std::size_t KIB = 1024;
  disk_image image(128 * KIB);
  const ext_shape shape{0, 97, 8, 1, 0, 0x2, 0x1};
  put_superblock(image, SB, shape);
  put_superblock(image, 9 * KIB, shape, 1);
  std::vector<structure_fields> found;
  // Reads count from the partition's start, while the context's first number is added to the
  // places reported: the backup at 9216 is listed at 1048576 + 9216 = 1057792.
  filesystem_structures(image.reader(), image.bytes.size(), field_context{1 << 20, 512, 512},
                        found);
  EXPECT_EQ(places_of(found),
            (std::vector<placed>{{(1 << 20) + SB, "ext2 superblock"},
                                 {(1 << 20) + 9 * KIB, "ext2 superblock (backup in group 1)"}}));
}

TEST(Crc32c, CheckValue) {
  const std::string digits = "123456789";
  EXPECT_EQ(crc32c(reinterpret_cast<const unsigned char*>(digits.data()), digits.size()),
            0xE3069283U);
  // In pieces, as the XFS check runs it around its own field.
  const auto* bytes = reinterpret_cast<const unsigned char*>(digits.data());
  // The finished CRC of the first four bytes is handed on as the start for the other five, with no
  // inversion to undo by the caller.
  EXPECT_EQ(crc32c(bytes + 4, 5, crc32c(bytes, 4)), 0xE3069283U);
}

}  // namespace
