/*
 * Checks the text printed for a disk's partitions and the lookup of a partition's sectors by its
 * number. The disks are images in memory: a test writes table entries and filesystem signatures
 * into one, the layout is read from it, its partitions are identified, and the text is compared. A
 * layout keeps the sector size of its table, while the text and the lookup take the size in force
 * and convert to it. Sector numbers count from 1 and LBAs from 0, so LBA 10 is sector 11.
 */
#include "disk/partition_layout.h"

#include <gtest/gtest.h>

#include <limits>

#include "disk/partition_types.h"
#include "support/disk_image.h"

namespace {

// Also used as an open end: a range of {1, MAX} asks for the whole partition.
constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();

TEST(PartitionLayout, SizeText) {
  struct size_case {
    std::uint64_t bytes;
    const char* text;
  };
  // The unit is chosen by the exact size and the rounding comes after, so 1048575 bytes are
  // 1023.999 KiB and print as 1024.0 KiB, not as 1.0 MiB. MAX is one byte short of 2^64, which is
  // 2^24 TiB, and must round up to 16777216.0 without overflowing on the way.
  const size_case cases[] = {
      {0, "0 bytes"},
      {512, "512 bytes"},
      {1023, "1023 bytes"},
      {1024, "1.0 KiB"},
      {1075, "1.0 KiB"},  // 1.0498
      {1076, "1.1 KiB"},  // 1.0508
      {1126, "1.1 KiB"},
      {1536, "1.5 KiB"},  // half a tenth exactly: 1.45 rounds up
      {1485, "1.5 KiB"},  // 1.4502
      {1484, "1.4 KiB"},
      {1048575, "1024.0 KiB"},  // under 1 MiB, rounded up within KiB
      {1048576, "1.0 MiB"},
      {33554432, "32.0 MiB"},
      {99614720, "95.0 MiB"},
      {2147483648, "2.0 GiB"},
      {1099511627776, "1.0 TiB"},
      {1125899906842624, "1024.0 TiB"},  // no unit past TiB
      {MAX, "16777216.0 TiB"},
  };
  for (const size_case& c : cases) EXPECT_EQ(size_text(c.bytes), c.text) << c.bytes;
}

TEST(PartitionLayout, Quoted) {
  EXPECT_EQ(quoted_text("root"), "\"root\"");
  EXPECT_EQ(quoted_text("say \"hi\""), "\"say \\\"hi\\\"\"");
  EXPECT_EQ(quoted_text("a\\b"), "\"a\\\\b\"");
  // Each control character becomes one '?', the escape included, so a terminal shows "[2J" as text
  // and does not act on it.
  EXPECT_EQ(quoted_text(std::string("t\tn\n\x1b[2J\x7f", 9)), "\"t?n??[2J?\"");
  // The literal is split because a hex escape takes in as many hex digits as follow, and the 'e'
  // would become part of \x9f. Letters outside ASCII pass unchanged.
  EXPECT_EQ(quoted_text("Gr\xc3\xbc\xc3\x9f"
                        "e"),
            "\"Gr\xc3\xbc\xc3\x9f"
            "e\"");
  // U+009B is two bytes in UTF-8 but gives one '?': characters are replaced, not bytes.
  EXPECT_EQ(quoted_text("c1 \xc2\x9b"
                        "x"),
            "\"c1 ?x\"");  // a C1 control in UTF-8
}

// A character that reorders or breaks the line is one '?', as a control character is.
TEST(PartitionLayout, QuotedWithoutLineReordering) {
  struct shown_case {
    std::string label;
    std::string shown;
  };
  // Three-byte characters and the two-byte U+061C each give one '?'. The last row pins the edges
  // of the ranges: U+200D lies just below U+200E, and U+2065 just below U+2066, and both must
  // stay, as must a plain right-to-left letter. "cd" is a literal of its own so that the hex
  // escape before it does not take in the 'c'.
  const shown_case cases[] = {
      {"ab\xe2\x80\xae"
       "cd",
       "\"ab?cd\""},                                                     // RIGHT-TO-LEFT OVERRIDE
      {"\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad", "\"????\""},  // embeddings, PDF, LRO
      {"\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9", "\"????\""},  // the isolates, PDI
      {"\xe2\x80\x8e\xe2\x80\x8f\xd8\x9c", "\"???\""},                   // LRM, RLM, ALM
      {"a\xe2\x80\xa8\xe2\x80\xa9"
       "b",
       "\"a??b\""},  // the line and paragraph separators
      {"\xe2\x80\x8d\xe2\x81\xa5\xd7\x90",
       "\"\xe2\x80\x8d\xe2\x81\xa5\xd7\x90\""},  // ZWJ, U+2065, alef stay
  };
  for (const shown_case& c : cases) EXPECT_EQ(quoted_text(c.label), c.shown) << c.label;
}

TEST(PartitionLayout, TypeNames) {
  EXPECT_EQ(mbr_type_text(0x0c), "FAT32 (LBA) 0x0c");
  EXPECT_EQ(mbr_type_text(0x85), "Extended 0x85");
  EXPECT_EQ(mbr_type_text(0xee), "GPT protective 0xee");
  // A type without a known name is shown by its number, and so is 0x00.
  EXPECT_EQ(mbr_type_text(0x42), "type 0x42");
  EXPECT_EQ(mbr_type_text(0x00), "type 0x00");
  guid_bytes guid{};
  std::copy(LINUX_FS_GUID.begin(), LINUX_FS_GUID.end(), guid.begin());
  EXPECT_EQ(guid_text(guid), "0FC63DAF-8483-4772-8E79-3D69D8477DE4");
  EXPECT_EQ(gpt_type_text(guid), "Linux filesystem");
  // The last byte is 0xE4, and flipping its lowest bit makes it 0xE5. One bit is enough to make
  // the type unknown, and the GUID itself is then shown in place of a name.
  guid[15] ^= 1;
  EXPECT_EQ(gpt_type_text(guid), "0FC63DAF-8483-4772-8E79-3D69D8477DE5");
}

// Reads the table first, since identifying needs to know where the partitions start. It expects
// the identification to succeed, so it suits images whose reads all work. `sector_size` is the
// size in force: a GPT written for another one is still found, as the tests with 4096-byte tables
// rely on.
disk_layout layout_of(disk_image& image, std::uint32_t sector_size = 512) {
  disk_layout layout = read_disk_layout(image.reader(), image.bytes.size(), sector_size);
  EXPECT_TRUE(identify_partitions(image.reader(), layout));
  return layout;
}

TEST(PartitionLayout, MbrTextWithFilesystemsAndChainEnd) {
  disk_image image(std::size_t{600} * 512);
  // The last two numbers are the first LBA and the count, so this partition is LBA 10-59, printed
  // as sectors 11-60.
  image.mbr_entry(0, 0, 0x83, 10, 50);
  image.mbr_entry(0, 1, 0x05, 100, 400);
  // The first entry of an EBR counts from that EBR, so 100 + 2 = 102 is where p5 starts.
  image.mbr_entry(std::size_t{100} * 512, 0, 0x82, 2, 20);
  // The link to the next EBR counts from the start of the extended partition, so 0 means LBA 100,
  // the EBR being read. The reader has to notice this, or it would follow the chain for ever.
  image.mbr_entry(std::size_t{100} * 512, 1, 0x05, 0, 1);  // back to itself
  // Both p1 and p5 get a swap signature. Its ten characters end at 4096, the end of the first
  // page. p1 has the Linux type and is still reported as swap, so the contents are shown beside
  // the type and not drawn from it.
  for (const std::size_t start : {std::size_t{10} * 512, std::size_t{102} * 512}) {
    image.text(start + 4086, "SWAPSPACE2");
    image.put32(start + 1024, 1);  // version 1, with a last page
    image.put32(start + 1028, 9);
  }
  const disk_layout layout = layout_of(image);
  // The disk's name is printed as given, with its quote not escaped, unlike a label. The sectors
  // of the extended partition that p5 leaves unused, LBA 122-499, are not listed as free, while
  // the gaps between primary partitions and at the disk's end are.
  EXPECT_EQ(layout_text(layout, "d\"isk", 512),
            " Partitions of d\"isk: MBR, 600 sectors of 512 bytes\n"
            "   free  sectors 2-10 (2h-ah)  9 sectors  LBA 1-9  4.5 KiB\n"
            "   p1  sectors 11-60 (bh-3ch)  50 sectors  LBA 10-59  25.0 KiB  Linux 0x83  swap\n"
            "   free  sectors 61-100 (3dh-64h)  40 sectors  LBA 60-99  20.0 KiB\n"
            "   p2  sectors 101-500 (65h-1f4h)  400 sectors  LBA 100-499  200.0 KiB  Extended "
            "0x05\n"
            "   ebr   sector 101 (65h)  LBA 100  table of p5\n"
            "   p5  sectors 103-122 (67h-7ah)  20 sectors  LBA 102-121  10.0 KiB  Linux swap 0x82  "
            "swap\n"
            "   free  sectors 501-600 (1f5h-258h)  100 sectors  LBA 500-599  50.0 KiB\n"
            "   chain ends: the link in the EBR at sector 101 points to sector 101, which was "
            "already read\n");
}

TEST(PartitionLayout, WhatCouldNotBeReadIsSaid) {
  disk_image image(600 * std::size_t{512});
  image.mbr_entry(0, 0, 0x83, 10, 50);
  image.mbr_entry(0, 1, 0x05, 100, 400);
  image.mbr_entry(100 * std::size_t{512}, 0, 0x82, 2, 20);
  image.mbr_entry(100 * std::size_t{512}, 1, 0x05, 50, 1);  // to an EBR that cannot be read
  // The link above leads to LBA 100 + 50 = 150, and this offset is a byte inside that sector, so
  // reading the second EBR fails.
  image.failing_offset = 150 * 512 + 3;
  // The two steps are called here directly, because layout_of expects the identification to
  // succeed.
  disk_layout layout = read_disk_layout(image.reader(), image.bytes.size(), 512);
  EXPECT_FALSE(identify_partitions(image.reader(), layout));
  EXPECT_TRUE(layout_incomplete(layout));
  // The table has been read already and is not read again, so moving the failure affects just the
  // identification that follows, and the text still reports the broken chain as well.
  image.failing_offset = 10 * 512 + 4090;  // inside the first partition's first 4 KiB, too
  EXPECT_FALSE(identify_partitions(image.reader(), layout));
  EXPECT_EQ(
      layout_text(layout, "bad", 512),
      " Partitions of bad: MBR, 600 sectors of 512 bytes\n"
      "   free  sectors 2-10 (2h-ah)  9 sectors  LBA 1-9  4.5 KiB\n"
      "   p1  sectors 11-60 (bh-3ch)  50 sectors  LBA 10-59  25.0 KiB  Linux 0x83  (its start "
      "could not be read)\n"
      "   free  sectors 61-100 (3dh-64h)  40 sectors  LBA 60-99  20.0 KiB\n"
      "   p2  sectors 101-500 (65h-1f4h)  400 sectors  LBA 100-499  200.0 KiB  Extended "
      "0x05\n"
      "   ebr   sector 101 (65h)  LBA 100  table of p5\n"
      "   p5  sectors 103-122 (67h-7ah)  20 sectors  LBA 102-121  10.0 KiB  Linux swap 0x82\n"
      "   free  sectors 501-600 (1f5h-258h)  100 sectors  LBA 500-599  50.0 KiB\n"
      "   chain ends: the EBR at sector 151 could not be read\n");
  // The partitions before it can still be found; the table is read again for that.
  EXPECT_EQ(find_partition_sectors(layout, 5, {1, MAX}, 512).outcome, partition_lookup::found);
}

TEST(PartitionLayout, GptWrittenFor4096InSectorsOf512) {
  // 300 sectors of 4096 bytes are 2400 of 512, the count the text gives at 512.
  disk_image image(std::size_t{4096} * 300);
  image.mbr_entry(0, 0, 0xEE, 1, 299);
  // The entry is put in slot 2, so it is p3, and the empty slots before it are not listed. LBA
  // 40-49 of 4096 bytes become 320-399 of 512, eight for one. The control character in the name
  // must come out as '?'.
  write_gpt(image, 4096, 1, 2, 4, {{2, LINUX_FS_GUID, 40, 49, u"a\u0007b"}});
  // The layout is read with 512 as the size in force, so the reader has to find by itself that the
  // table was written for 4096.
  const disk_layout layout = layout_of(image);
  EXPECT_EQ(layout_text(layout, "g", 512),
            " Partitions of g: GPT, protective MBR, written for 4096-byte sectors, disk id "
            "00000000-0000-0000-0000-000000000000, 2400 sectors of 512 bytes\n"
            "   p3  sectors 321-400 (141h-190h)  80 sectors  LBA 320-399  40.0 KiB  Linux "
            "filesystem \"a?b\"  PARTUUID=00000000-0000-0000-0000-000000000000\n");
  const partition_sectors whole = find_partition_sectors(layout, 3, {1, MAX}, 512);
  EXPECT_EQ(whole.outcome, partition_lookup::found);
  // The lookup converts just as the text does: LBA 320 is sector 321.
  EXPECT_EQ(whole.range.first, 321U);
  EXPECT_EQ(whole.range.last, 400U);
  // In its own size, nothing is converted.
  EXPECT_EQ(layout_text(layout, "g", 4096),
            " Partitions of g: GPT, protective MBR, disk id 00000000-0000-0000-0000-000000000000, "
            "300 sectors of 4096 bytes\n"
            "   p3  sectors 41-50 (29h-32h)  10 sectors  LBA 40-49  40.0 KiB  Linux filesystem "
            "\"a?b\"  PARTUUID=00000000-0000-0000-0000-000000000000\n");
}

TEST(PartitionLayout, BackupAndNoProtectiveMbr) {
  disk_image image(std::size_t{512} * 100);
  // The header is put in LBA 99, the last of the 100 sectors, with its entries before it at LBA
  // 95. Nothing is written at LBA 1 or in the MBR, so the reader has to go to the end of the disk.
  write_gpt(image, 512, 99, 95, 4, {{0, LINUX_FS_GUID, 10, 19, u""}});
  const disk_layout layout = layout_of(image);
  EXPECT_EQ(layout_text(layout, "b", 512),
            " Partitions of b: GPT (backup header; the primary is damaged), no protective MBR, "
            "disk id 00000000-0000-0000-0000-000000000000, 100 sectors of 512 bytes\n"
            "   p1  sectors 11-20 (bh-14h)  10 sectors  LBA 10-19  5.0 KiB  Linux filesystem  "
            "PARTUUID=00000000-0000-0000-0000-000000000000\n");
}

TEST(PartitionLayout, WholeDiskAndNone) {
  // The 100 bytes past 3 MiB make a sector that is not full, and it is counted: 6144 + 1 = 6145.
  // The size is taken from the bytes and still rounds to 3.0 MiB.
  disk_image image(3 * 1024 * 1024 + 100);
  // The superblock of an ext filesystem starts at byte 1024 and has its magic 56 bytes in.
  image.put16(1024 + 56, 0xEF53);
  image.put32(1024 + 32, 8192);  // blocks per group, as any ext has
  image.text(1024 + 120, "root");
  disk_layout layout = layout_of(image);
  EXPECT_EQ(layout.kind, layout_kind::whole);
  EXPECT_EQ(layout_text(layout, "e", 512),
            " Partitions of e: no partition table, 6145 sectors of 512 bytes\n"
            "   whole  sectors 1-6145 (1h-1801h)  6145 sectors  LBA 0-6144  3.0 MiB  (no partition "
            "table)  ext2 "
            "\"root\"\n");
  // A filesystem over the whole disk does not count as partition 1, so the number finds no table.
  EXPECT_EQ(find_partition_sectors(layout, 1, {1, MAX}, 512).outcome, partition_lookup::no_table);
  disk_image blank(4096);
  EXPECT_EQ(layout_of(blank).kind, layout_kind::none);
}

TEST(PartitionLayout, BootSectorWithEntriesIsAnMbrToo) {
  // A FAT boot sector carries a boot signature, and its code may look like entries: with sound
  // boot flags and an entry in use, the kernel takes it for a table, and so does the table.
  disk_image image(8192);
  // From here to the type text the fields of a small FAT12 volume are filled in, its 16 sectors of
  // 512 bytes making up the image's 8192. They have to agree with one another for the sector to be
  // recognised as FAT at all.
  image.bytes[0] = 0xEB;
  image.put16(11, 512);
  image.bytes[13] = 1;
  image.put16(14, 1);
  image.bytes[16] = 2;
  image.put16(19, 16);
  image.bytes[21] = 0xF0;
  image.put16(22, 1);
  image.text(54, "FAT12   ");
  // Entries lie from byte 446 on, clear of the FAT fields, so one sector can be both.
  image.mbr_entry(0, 0, 0x83, 1, 5);
  const disk_layout both = layout_of(image);
  EXPECT_EQ(both.kind, layout_kind::table);
  // The table wins, but the FAT is not dropped: it is kept here, and the text ends with a line
  // about it.
  EXPECT_EQ(both.boot_sector_also, filesystem::fat12);
  EXPECT_EQ(layout_text(both, "f", 512),
            " Partitions of f: MBR, 16 sectors of 512 bytes\n"
            "   p1  sectors 2-6 (2h-6h)  5 sectors  LBA 1-5  2.5 KiB  Linux 0x83\n"
            "   free  sectors 7-16 (7h-10h)  10 sectors  LBA 6-15  5.0 KiB\n"
            "   sector 1 is also a FAT12 boot sector\n");
  EXPECT_EQ(find_partition_sectors(both, 1, {1, MAX}, 512).outcome, partition_lookup::found);
  // Byte 446 is the boot flag of the first entry, for which a table has 0x00 or 0x80. With any
  // other value the entries are not believed, though the boot signature is still there.
  image.bytes[446] = 0x01;  // a boot flag no table has: the FAT alone
  EXPECT_EQ(layout_of(image).kind, layout_kind::whole);
  // An MBR whose partition starts with a filesystem stays an MBR.
  disk_image disk(8192);
  // The partition starts at LBA 2, which is byte 1024, so the next two writes land inside it and
  // also just where a filesystem on the whole disk would have them.
  disk.mbr_entry(0, 0, 0x83, 2, 14);
  disk.put16(1024 + 56, 0xEF53);  // a superblock as if at the disk's start
  disk.put32(1024 + 32, 8192);    // blocks per group, as any ext has
  EXPECT_EQ(layout_of(disk).kind, layout_kind::table);
  // An MBR without partitions gives way to a filesystem at the start.
  disk_image empty(8192);
  // No entry is added to this image, so the boot signature alone makes it an MBR.
  empty.boot_signature(0);
  empty.put16(1024 + 56, 0xEF53);
  empty.put32(1024 + 32, 8192);  // blocks per group, as any ext has
  EXPECT_EQ(layout_of(empty).kind, layout_kind::whole);
  // With the ext magic gone nothing competes with the table, and even an empty one is reported as
  // a table, not as an empty disk.
  empty.put16(1024 + 56, 0);
  EXPECT_EQ(layout_of(empty).kind, layout_kind::table);
}

TEST(PartitionLayout, PartitionSectors) {
  disk_image image(std::size_t{600} * 512);
  image.mbr_entry(0, 0, 0x83, 10, 50);    // sectors 11-60
  image.mbr_entry(0, 1, 0x83, 500, 200);  // 501-700, past the disk's end
  const disk_layout layout = layout_of(image);
  // `first` and `last` count inside the partition from 1; `from` and `to` are the disk's sectors
  // expected for them.
  struct lookup_case {
    std::uint64_t number, first, last;
    partition_lookup outcome;
    std::uint64_t from, to;
  };
  // p1 begins at sector 11, so its sector 40 is 11 + 39 = 50, and an end of 1000 is cut to 60. A
  // start of 51 is past its 50 sectors and an error, not an empty range; with MAX as the start,
  // the sum must not wrap back into the partition. p2 is cut at its own end, not the disk's, so
  // the result may lie past the 600 sectors there are.
  const lookup_case cases[] = {
      {1, 1, MAX, partition_lookup::found, 11, 60},
      {1, 1, 1, partition_lookup::found, 11, 11},
      {1, 3, 4, partition_lookup::found, 13, 14},
      {1, 50, 50, partition_lookup::found, 60, 60},
      {1, 40, 1000, partition_lookup::found, 50, 60},
      {1, 49, MAX, partition_lookup::found, 59, 60},
      {1, 51, 51, partition_lookup::past_partition_end, 0, 0},
      {1, MAX, MAX, partition_lookup::past_partition_end, 0, 0},
      {2, 1, MAX, partition_lookup::found, 501, 700},
      {3, 1, MAX, partition_lookup::no_partition, 0, 0},
      {5, 1, MAX, partition_lookup::no_partition, 0, 0},
  };
  for (const lookup_case& c : cases) {
    const partition_sectors found =
        find_partition_sectors(layout, c.number, {c.first, c.last}, 512);
    EXPECT_EQ(found.outcome, c.outcome) << c.number << ":" << c.first;
    // The range means something just for a partition that was found.
    if (c.outcome != partition_lookup::found) continue;
    EXPECT_EQ(found.range.first, c.from) << c.number << ":" << c.first;
    EXPECT_EQ(found.range.last, c.to) << c.number << ":" << c.first;
  }
}

TEST(PartitionLayout, HugeNumbersSaturate) {
  disk_image image(std::size_t{4096} * 40);
  // These LBAs count sectors of 4096 bytes, so turning them into sectors of 512 multiplies by 8
  // and leaves the 64-bit range.
  write_gpt(image, 4096, 1, 2, 4, {{0, LINUX_FS_GUID, MAX - 5, MAX, u"end"}});
  const disk_layout layout = layout_of(image, 512);
  ASSERT_EQ(layout.table.partitions.size(), 1U);
  const std::string text = layout_text(layout, "h", 512);
  // Both numbers stop at the highest value. Wrapped round, they would name sectors near the start
  // of the disk, which belong to something else.
  EXPECT_NE(text.find("   p1  sectors 18446744073709551615-18446744073709551615"),
            std::string::npos)
      << text;
  // The lookup must saturate as the text does, so that both name the same sectors.
  const partition_sectors found = find_partition_sectors(layout, 1, {1, MAX}, 512);
  EXPECT_EQ(found.outcome, partition_lookup::found);
  EXPECT_EQ(found.range.first, MAX);
  EXPECT_EQ(found.range.last, MAX);
  // Identifying a partition reads at its start, which here lies far past the image. An offset that
  // wrapped round or went unchecked would show up as a read outside.
  EXPECT_FALSE(image.read_outside);
}

TEST(PartitionLayout, DamagedGptLeavesItsMbrEntryUnlisted) {
  // One MBR put beside the same damaged GPT, and the text expected for the two together.
  struct damaged_case {
    const char* what;
    std::uint8_t second_type;  // 0: a protective MBR; else a hybrid one's second entry
    const char* text;
  };
  const damaged_case cases[] = {
      {"protective", 0,
       " Partitions of d: MBR, 300 sectors of 512 bytes\n"
       "   p1  sectors 2-300 (2h-12ch)  299 sectors  LBA 1-299  149.5 KiB  GPT protective 0xee\n"
       "   GPT damaged: neither of its copies is sound; p1 stands for the GPT, not for a "
       "partition\n"},
      {"hybrid", 0x83,
       " Partitions of d: MBR, 300 sectors of 512 bytes\n"
       "   p1  sectors 2-34 (2h-22h)  33 sectors  LBA 1-33  16.5 KiB  GPT protective 0xee\n"
       "   p2  sectors 35-100 (23h-64h)  66 sectors  LBA 34-99  33.0 KiB  Linux 0x83\n"
       "   free  sectors 101-300 (65h-12ch)  200 sectors  LBA 100-299  100.0 KiB\n"
       "   GPT damaged: neither of its copies is sound; p1 stands for the GPT, not for a "
       "partition\n"},
  };
  for (const damaged_case& c : cases) {
    disk_image image(std::size_t{512} * 300);
    write_gpt(image, 512, 1, 2, 128, {{0, LINUX_FS_GUID, 34, 99, u"root"}});
    // Byte 16 of a GPT header is where its own checksum begins, so one flipped bit is enough to
    // make the header unsound.
    image.bytes[512 + 16] ^= 1;  // the primary header; there is no backup
    if (c.second_type == 0) {
      image.mbr_entry(0, 0, 0xEE, 1, 299);
    } else {
      // The 0xEE entry covers LBA 1-33, just the GPT's own area, and the second entry starts right
      // after it at LBA 34, on the partition the GPT describes.
      image.mbr_entry(0, 0, 0xEE, 1, 33);
      image.mbr_entry(0, 1, c.second_type, 34, 66);
    }
    const disk_layout layout = layout_of(image);
    EXPECT_EQ(layout_text(layout, "d", 512), c.text) << c.what;
    // Treating p1 as a partition would hand out the area the GPT covers, on the protective disk
    // everything past sector 1. The lookup therefore has an outcome of its own for it.
    EXPECT_EQ(find_partition_sectors(layout, 1, {1, MAX}, 512).outcome,
              partition_lookup::gpt_damaged)
        << c.what;
    // Asking for one sector inside p1 is refused in the same way, so the outcome does not depend
    // on the range.
    EXPECT_EQ(find_partition_sectors(layout, 1, {5, 5}, 512).outcome, partition_lookup::gpt_damaged)
        << c.what;
  }
  // A hybrid MBR's own partitions are still partitions.
  disk_image image(std::size_t{512} * 300);
  image.mbr_entry(0, 0, 0xEE, 1, 33);
  image.mbr_entry(0, 1, 0x83, 34, 66);
  const partition_sectors second = find_partition_sectors(layout_of(image), 2, {1, MAX}, 512);
  EXPECT_EQ(second.outcome, partition_lookup::found);
  EXPECT_EQ(second.range.first, 35U);
  EXPECT_EQ(second.range.last, 100U);
}

TEST(PartitionLayout, PartitionOffTheSectorsInForce) {
  // LBAs 2049-2051 of 512 bytes: at 4096 they lie inside sector 257, with LBAs 2048 and
  // 2052-2055 beside them; LBAs 2056-2063 fill sector 258 exactly.
  disk_image image(std::size_t{512} * 4200);
  // The protective entry covers the rest of the disk after the MBR, 4199 of 4200 sectors.
  image.mbr_entry(0, 0, 0xEE, 1, 4199);
  write_gpt(image, 512, 1, 2, 128,
            {{0, LINUX_FS_GUID, 2049, 2051, u"odd"}, {1, LINUX_FS_GUID, 2056, 2063, u""}});
  const disk_layout layout = layout_of(image);
  // p1 is shown as the one 4096-byte sector it touches, but with its true size of 1.5 KiB and its
  // exact bytes: 2049 * 512 = 1049088 up to 2052 * 512 - 1 = 1050623. p2 starts at 2056 / 8 = 257
  // without a remainder and needs no such note.
  EXPECT_EQ(
      layout_text(layout, "o", 4096),
      " Partitions of o: GPT, protective MBR, written for 512-byte sectors, disk id "
      "00000000-0000-0000-0000-000000000000, 525 sectors of 4096 bytes\n"
      "   p1  sectors 257-257 (101h-101h)  1 sector  LBA 256-256  1.5 KiB (not on 4096-byte sector "
      "boundaries: bytes 1049088-1050623)  Linux filesystem \"odd\"  "
      "PARTUUID=00000000-0000-0000-0000-000000000000\n"
      "   p2  sectors 258-258 (102h-102h)  1 sector  LBA 257-257  4.0 KiB  Linux filesystem  "
      "PARTUUID=00000000-0000-0000-0000-000000000000\n");
  struct fit_case {
    std::uint64_t number;
    std::uint32_t sector_size;
    partition_lookup outcome;
  };
  // p1 starts at an odd LBA, so it is off the boundaries at 1024 as well as at 4096. p2 covers LBA
  // 2056 to 2063, and both 2056 and the end, 2064, divide by 4 and by 8. A partition that does not
  // fit is refused, since whole sectors would take in its neighbours' bytes.
  const fit_case cases[] = {
      {1, 4096, partition_lookup::off_sector_boundaries},
      {1, 1024, partition_lookup::off_sector_boundaries},
      {1, 512, partition_lookup::found},
      {2, 4096, partition_lookup::found},
      {2, 2048, partition_lookup::found},
  };
  for (const fit_case& c : cases) {
    EXPECT_EQ(find_partition_sectors(layout, c.number, {1, 1}, c.sector_size).outcome, c.outcome)
        << c.number << " @" << c.sector_size;
  }
  // At the size the table was written for, the same layout prints without the note on its sector
  // size and without the one on boundaries: both depend on the size asked for and not on the
  // layout.
  EXPECT_EQ(
      layout_text(layout, "o", 512),
      " Partitions of o: GPT, protective MBR, disk id 00000000-0000-0000-0000-000000000000, 4200 "
      "sectors of 512 bytes\n"
      "   p1  sectors 2050-2052 (802h-804h)  3 sectors  LBA 2049-2051  1.5 KiB  Linux filesystem "
      "\"odd\"  PARTUUID=00000000-0000-0000-0000-000000000000\n"
      "   p2  sectors 2057-2064 (809h-810h)  8 sectors  LBA 2056-2063  4.0 KiB  Linux "
      "filesystem  PARTUUID=00000000-0000-0000-0000-000000000000\n");
}

}  // namespace
