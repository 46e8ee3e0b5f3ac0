#include "disk/partition_table.h"

#include <gtest/gtest.h>

#include "support/disk_image.h"

namespace {

constexpr std::size_t S = 512;

partition_table read(disk_image& image, std::uint32_t sector_size = 512) {
  return read_partition_table(image.reader(), image.bytes.size(), sector_size);
}

struct expected_partition {
  std::uint64_t number, first, last;
};

void expect_partitions(const partition_table& table, const std::vector<expected_partition>& want) {
  ASSERT_EQ(table.partitions.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(table.partitions[i].number, want[i].number) << i;
    EXPECT_EQ(table.partitions[i].first_lba, want[i].first) << i;
    EXPECT_EQ(table.partitions[i].last_lba, want[i].last) << i;
  }
}

/// An extended partition at LBA 100 of 400 sectors with logical partitions behind EBRs at
/// 100, 150 and 200; the last EBR's link is left for the test.
disk_image chain_of_three() {
  disk_image image(600 * S);
  image.mbr_entry(0, 0, 0x83, 10, 50);
  image.mbr_entry(0, 2, 0x05, 100, 400);
  image.mbr_entry(100 * S, 0, 0x83, 2, 20);    // 102-121
  image.mbr_entry(100 * S, 1, 0x05, 50, 40);   // next EBR at 150
  image.mbr_entry(150 * S, 0, 0x82, 1, 10);    // 151-160
  image.mbr_entry(150 * S, 1, 0x05, 100, 50);  // next EBR at 200
  image.mbr_entry(200 * S, 0, 0x8e, 4, 96);    // 204-299
  return image;
}

TEST(PartitionTable, MbrPrimariesKeepTheirSlots) {
  disk_image image(100 * S);
  image.mbr_entry(0, 0, 0x0c, 1, 10, 0x80);
  image.mbr_entry(0, 3, 0x83, 20, 30);
  const partition_table table = read(image);
  EXPECT_EQ(table.scheme, table_scheme::mbr);
  EXPECT_EQ(table.sector_bytes, 512U);
  expect_partitions(table, {{1, 1, 10}, {4, 20, 49}});
  EXPECT_EQ(table.partitions[0].mbr_type, 0x0c);
  EXPECT_EQ(table.chain.why, chain_stop::none);
}

TEST(PartitionTable, NotAnMbr) {
  disk_image unsigned_sector(10 * S);
  EXPECT_EQ(read(unsigned_sector).scheme, table_scheme::none);
  disk_image bad_flag(10 * S);
  bad_flag.mbr_entry(0, 1, 0x83, 1, 2, 0x12);
  EXPECT_EQ(read(bad_flag).scheme, table_scheme::none);
  disk_image tiny(100);  // less than a sector
  EXPECT_EQ(read(tiny).scheme, table_scheme::none);
  EXPECT_FALSE(tiny.read_outside);
  disk_image empty_mbr(10 * S);
  empty_mbr.boot_signature(0);
  const partition_table table = read(empty_mbr);
  EXPECT_EQ(table.scheme, table_scheme::mbr);
  EXPECT_TRUE(table.partitions.empty());
}

TEST(PartitionTable, ExtendedChainInOrder) {
  disk_image image = chain_of_three();
  const partition_table table = read(image);
  expect_partitions(table,
                    {{1, 10, 59}, {3, 100, 499}, {5, 102, 121}, {6, 151, 160}, {7, 204, 299}});
  EXPECT_EQ(table.chain.why, chain_stop::none);
  EXPECT_FALSE(image.read_outside);
}

TEST(PartitionTable, ChainEnds) {
  struct chain_case {
    std::uint32_t link;  // the third EBR's link, relative to the extended partition
    chain_stop why;
    std::uint64_t target;
  };
  const chain_case cases[] = {
      {0, chain_stop::looped, 100},           // back to the first
      {50, chain_stop::looped, 150},          // back to the second
      {100, chain_stop::looped, 200},         // to itself
      {500, chain_stop::past_disk_end, 600},  // the disk is 600 sectors
      {499, chain_stop::no_signature, 599},   // inside the disk, but no EBR there
      {0xFFFFFFFF, chain_stop::past_disk_end, 100 + 0xFFFFFFFFULL},
  };
  for (const chain_case& c : cases) {
    disk_image image = chain_of_three();
    image.mbr_entry(200 * S, 1, 0x0f, c.link, 10);
    const partition_table table = read(image);
    EXPECT_EQ(table.partitions.size(), 5U) << c.link;
    EXPECT_EQ(table.chain.why, c.why) << c.link;
    if (c.why == chain_stop::no_signature) {
      EXPECT_EQ(table.chain.ebr_lba, c.target);
    } else {
      EXPECT_EQ(table.chain.ebr_lba, 200U) << c.link;
      EXPECT_EQ(table.chain.target_lba, c.target) << c.link;
    }
    EXPECT_FALSE(image.read_outside);
  }
}

TEST(PartitionTable, ChainFollowsAtMost128Ebrs) {
  disk_image image(400 * S);
  image.mbr_entry(0, 0, 0x05, 1, 399);
  for (std::uint32_t i = 0; i < 200; ++i) {
    image.mbr_entry((1 + i) * S, 0, 0x83, 0, 1);  // each EBR's sector is its own partition
    image.mbr_entry((1 + i) * S, 1, 0x05, i + 1, 1);
  }
  const partition_table table = read(image);
  EXPECT_EQ(table.partitions.size(), 1 + EBR_LIMIT);
  EXPECT_EQ(table.partitions.back().number, 4 + EBR_LIMIT);
  EXPECT_EQ(table.chain.why, chain_stop::too_many);
  EXPECT_EQ(table.chain.target_lba, 1 + EBR_LIMIT);
  EXPECT_LE(image.reads, EBR_LIMIT + 12);
}

disk_image gpt_disk(std::size_t sector, std::size_t sectors) {
  disk_image image(sector * sectors);
  image.mbr_entry(0, 0, 0xEE, 1, static_cast<std::uint32_t>(sectors - 1));
  const std::vector<gpt_entry_spec> entries = {
      {0, LINUX_FS_GUID, 34, 99, u"root"},
      {5, LINUX_FS_GUID, 100, 100, u"\u00e9t\u00e9 \U0001F600"},
      {6, LINUX_FS_GUID, 200, 150, u"backwards"},  // last before first: no partition
  };
  write_gpt(image, sector, 1, 2, 128, entries);
  write_gpt(image, sector, sectors - 1, sectors - 33, 128, entries);
  return image;
}

TEST(PartitionTable, GptEntriesAndNames) {
  disk_image image = gpt_disk(S, 300);
  const partition_table table = read(image);
  EXPECT_EQ(table.scheme, table_scheme::gpt);
  EXPECT_FALSE(table.from_backup);
  EXPECT_TRUE(table.protective_mbr);
  expect_partitions(table, {{1, 34, 99}, {6, 100, 100}});
  EXPECT_EQ(table.partitions[0].name, "root");
  EXPECT_EQ(table.partitions[1].name, "\xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80");
  EXPECT_EQ(std::string(table.partitions[0].type_guid.begin(), table.partitions[0].type_guid.end()),
            LINUX_FS_GUID);
}

TEST(PartitionTable, DamagedPrimaryGivesTheBackup) {
  // Header CRC, entries CRC, signature, the header's own LBA: each a damaged primary.
  for (const std::size_t at : {512 + 16, 1024 + 40, 512 + 0, 512 + 24}) {
    disk_image image = gpt_disk(S, 300);
    image.bytes[at] ^= 0x01;
    const partition_table table = read(image);
    EXPECT_EQ(table.scheme, table_scheme::gpt) << at;
    EXPECT_TRUE(table.from_backup) << at;
    expect_partitions(table, {{1, 34, 99}, {6, 100, 100}});
  }
  disk_image both = gpt_disk(S, 300);
  both.bytes[512 + 16] ^= 1;
  both.bytes[299 * S + 16] ^= 1;
  const partition_table table = read(both);
  EXPECT_EQ(table.scheme, table_scheme::mbr);  // the protective MBR alone
  expect_partitions(table, {{1, 1, 299}});
}

TEST(PartitionTable, TheBackupForTheSizeInForceBeforeAnotherSize) {
  // A 4096-byte GPT at byte 4096 lands in the 512-byte primary's entry array and damages it;
  // that table's sound backup still comes first at 512 bytes, the 4096-byte one at 4096.
  disk_image image = gpt_disk(S, 300);
  write_gpt(image, 4096, 1, 2, 4, {{0, LINUX_FS_GUID, 5, 9, u"big"}});
  partition_table table = read(image, 512);
  EXPECT_EQ(table.sector_bytes, 512U);
  EXPECT_TRUE(table.from_backup);
  expect_partitions(table, {{1, 34, 99}, {6, 100, 100}});
  table = read(image, 4096);
  EXPECT_EQ(table.sector_bytes, 4096U);
  EXPECT_FALSE(table.from_backup);
  expect_partitions(table, {{1, 5, 9}});
}

TEST(PartitionTable, GptWithoutProtectiveMbr) {
  disk_image image = gpt_disk(S, 300);
  image.bytes[510] = 0;
  const partition_table table = read(image);
  EXPECT_EQ(table.scheme, table_scheme::gpt);
  EXPECT_FALSE(table.protective_mbr);
}

TEST(PartitionTable, GptWrittenForOtherSectors) {
  disk_image big = gpt_disk(4096, 300);
  partition_table table = read(big, 512);
  EXPECT_EQ(table.scheme, table_scheme::gpt);
  EXPECT_EQ(table.sector_bytes, 4096U);
  expect_partitions(table, {{1, 34, 99}, {6, 100, 100}});
  disk_image small = gpt_disk(512, 3000);
  table = read(small, 4096);
  EXPECT_EQ(table.sector_bytes, 512U);
  EXPECT_FALSE(table.from_backup);
}

TEST(PartitionTable, GptEntryArraysAreBounded) {
  struct array_case {
    std::uint32_t count, size;
    bool sound;
  };
  const array_case cases[] = {
      {8192, 128, true},  // exactly 1 MiB
      {8193, 128, false}, {4096, 256, true},        {1, 120, false},        {1, 132, false},
      {0, 128, true},     {0xFFFFFFFF, 128, false}, {2, 0x80000000, false},
  };
  for (const array_case& c : cases) {
    disk_image image(std::size_t{3} * 1024 * 1024);
    write_gpt(image, S, 1, 2, 0, {});
    image.put32(512 + 80, c.count);
    image.put32(512 + 84, c.size);
    const std::size_t bytes = c.sound ? static_cast<std::size_t>(c.count) * c.size : 0;
    image.put32(512 + 88, crc32(image.bytes.data() + 1024, bytes));
    image.put32(512 + 16, 0);
    image.put32(512 + 16, crc32(image.bytes.data() + 512, 92));
    const partition_table table = read(image);
    EXPECT_EQ(table.scheme == table_scheme::gpt, c.sound) << c.count << " x " << c.size;
    EXPECT_FALSE(image.read_outside);
  }
  // An array that would run past the disk's end is not read.
  disk_image image(40 * S);
  write_gpt(image, S, 1, 2, 64, {});
  image.put64(512 + 72, 30);
  image.put32(512 + 16, 0);
  image.put32(512 + 16, crc32(image.bytes.data() + 512, 92));
  EXPECT_NE(read(image).scheme, table_scheme::gpt);
  EXPECT_FALSE(image.read_outside);
}

TEST(PartitionTable, ReadErrors) {
  // An EBR that cannot be read ends the chain after what was found before it.
  disk_image image = chain_of_three();
  image.failing_offset = 150 * S + 100;  // inside the second EBR
  partition_table table = read(image);
  EXPECT_FALSE(table.read_failed);
  expect_partitions(table, {{1, 10, 59}, {3, 100, 499}, {5, 102, 121}});
  EXPECT_EQ(table.chain.why, chain_stop::unreadable);
  EXPECT_EQ(table.chain.ebr_lba, 150U);
  // Sector 0 is the table: nothing is known without it.
  disk_image first = chain_of_three();
  first.failing_offset = 0;
  EXPECT_TRUE(read(first).read_failed);
  // A GPT header that cannot be read is a damaged one: the backup stands in.
  disk_image gpt = gpt_disk(S, 300);
  gpt.failing_offset = 512 + 8;
  table = read(gpt);
  EXPECT_EQ(table.scheme, table_scheme::gpt);
  EXPECT_TRUE(table.from_backup);
  // Unreadable places where a GPT might be leave an MBR as it is.
  disk_image mbr = chain_of_three();
  mbr.failing_offset = 512;
  EXPECT_EQ(read(mbr).partitions.size(), 5U);
  mbr.failing_offset = 599 * S;
  EXPECT_EQ(read(mbr).partitions.size(), 5U);
}

TEST(PartitionTable, GptEntryArraysThatCannotBeRead) {
  // The backup header's array at the primary's place: one bad byte takes both arrays.
  const auto shared_array = [] {
    disk_image image = gpt_disk(S, 300);
    write_gpt(image, S, 299, 2, 128, {{0, LINUX_FS_GUID, 34, 99, u"root"}});
    return image;
  };
  const auto damaged_backup = [] {
    disk_image image = gpt_disk(S, 300);
    image.bytes[299 * S + 16] ^= 1;
    return image;
  };
  struct unreadable_case {
    const char* what;
    disk_image (*make)();
    std::uint64_t failing;
    table_scheme scheme;
    bool read_failed;
    bool from_backup;
  };
  const unreadable_case cases[] = {
      {"the primary array: the backup stands in", [] { return gpt_disk(S, 300); }, 2 * S + 10,
       table_scheme::gpt, false, true},
      {"the backup array: the primary is read", [] { return gpt_disk(S, 300); }, 267 * S + 10,
       table_scheme::gpt, false, false},
      {"both arrays", shared_array, 2 * S + 10, table_scheme::none, true, false},
      {"the primary array, the backup header damaged", damaged_backup, 2 * S + 10,
       table_scheme::none, true, false},
      {"the primary header, the backup header damaged", damaged_backup, S + 8, table_scheme::none,
       true, false},
  };
  for (const unreadable_case& c : cases) {
    disk_image image = c.make();
    image.failing_offset = c.failing;
    const partition_table table = read(image);
    EXPECT_EQ(table.read_failed, c.read_failed) << c.what;
    EXPECT_EQ(table.scheme, c.scheme) << c.what;
    EXPECT_EQ(table.from_backup, c.from_backup) << c.what;
    // Nothing of a table that is not known stands in for it.
    if (c.read_failed) {
      EXPECT_TRUE(table.partitions.empty()) << c.what;
    }
    EXPECT_FALSE(image.read_outside) << c.what;
  }
}

}  // namespace
