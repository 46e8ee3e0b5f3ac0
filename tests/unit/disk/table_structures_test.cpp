// The structures of the partition tables as find_structures gives them, on disks built by hand:
// the MBR, each EBR with its two entries counted from their own bases, the GPT's headers with
// their CRC verdicts and failed checks, and the entry sectors in use.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <string>
#include <vector>

#include "disk/disk_structures.h"
#include "disk/formats/table_fields.h"
#include "disk/partition_table.h"
#include "support/disk_image.h"
#include "support/structure_lines.h"

namespace {

// The disks here are laid out in sectors of this size, so sector * S + offset addresses one byte
// of an image: 150 * S + 20 is byte 20 of sector 150.
constexpr std::size_t S = 512;

// The size handed on is that of the bytes at the time of the call, so a test that resizes the
// image first gets a shorter disk. The sector size is only what the search is told; it does not
// change how the image is laid out.
std::vector<structure_fields> structures(disk_image& image, std::uint32_t sector_size = 512) {
  return find_structures(image.reader(), image.bytes.size(), sector_size);
}

// Positions are counted in two ways in the expected lines: LBAs from zero and from the entry's own
// base, sectors from one and from the start of the disk. LBA 10 with count 50 covers LBAs 10 to 59
// and is shown as sectors 11-60.
TEST(TableStructures, MbrAndEbrsWithTheirEntries) {
  disk_image image(600 * S);
  image.put32(440, 0xdeadbeef);
  image.mbr_entry(0, 0, 0x83, 10, 50, 0x80);
  image.mbr_entry(0, 1, 0x05, 100, 400);
  image.mbr_entry(100 * S, 0, 0x83, 2, 20);   // 102-121
  // A link counts from the start of the extended partition, a logical partition from the EBR that
  // holds it. For this first EBR both bases are 100, so the link leads to 100 + 50 = 150.
  image.mbr_entry(100 * S, 1, 0x05, 50, 40);  // next EBR at 150
  // The base is now this EBR and no longer the extended partition: 150 + 1 = 151, shown as sectors
  // 152-161.
  image.mbr_entry(150 * S, 0, 0x82, 1, 10);   // 151-160
  // CHS 1/2/3 to 1023/254/63 on the first entry.
  image.bytes[446 + 1] = 2;
  image.bytes[446 + 2] = 3;
  image.bytes[446 + 3] = 1;
  image.bytes[446 + 5] = 254;
  // The low six bits of this byte are the CHS sector, 63. Its two high bits stand above the eight
  // of the next byte in the cylinder, which gives 0x3ff or 1023.
  image.bytes[446 + 6] = 0xff;
  image.bytes[446 + 7] = 0xff;
  const std::vector<structure_fields> found = structures(image);
  ASSERT_EQ(found.size(), 3U);
  EXPECT_EQ(found[0].title, "MBR");
  EXPECT_EQ(found[0].at, 0U);
  EXPECT_EQ(found[0].size, 512U);
  const std::vector<std::string> mbr = {
      "440-443 disk identifier: 0xdeadbeef",
      std::string("446-461 partition 1: status 0x80 (boot), CHS 1/2/3 to 1023/254/63, type 0x83 "
                  "(Linux), ") +
          "first LBA 10 (0xa), count 50 (0x32), sectors 11-60",
      std::string("462-477 partition 2: status 0x00, CHS 0/0/0 to 0/0/0, type 0x05 (Extended), "
                  "first LBA ") +
          "100 (0x64), count 400 (0x190), sectors 101-500",
      "478-493 partition 3: empty",
      "494-509 partition 4: empty",
      "510-511 signature: 0xaa55 (55 aa)",
  };
  // The whole list is compared, so a line that is added, lost or moved fails the test as much as a
  // wrong value does.
  EXPECT_EQ(lines_of(found[0]), mbr);
  // Logical partitions are numbered from 5, whatever the count of primaries, and an EBR is titled
  // after the logical partition it describes.
  EXPECT_EQ(found[1].title, "EBR of partition 5");
  EXPECT_EQ(found[1].at, 100 * S);
  const std::vector<std::string> first_ebr = {
      std::string("446-461 logical partition: status 0x00, CHS 0/0/0 to 0/0/0, type 0x83 (Linux), "
                  "first LBA ") +
          "2 (0x2), count 20 (0x14), sectors 103-122",
      std::string("462-477 next EBR: status 0x00, CHS 0/0/0 to 0/0/0, type 0x05 (Extended), first "
                  "LBA 50 ") +
          "(0x32), count 40 (0x28), sectors 151-190",
      "478-493 entry 3: empty",
      "494-509 entry 4: empty",
      "510-511 signature: 0xaa55 (55 aa)",
  };
  EXPECT_EQ(lines_of(found[1]), first_ebr);
  EXPECT_EQ(found[2].title, "EBR of partition 6");
  EXPECT_EQ(found[2].at, 150 * S);
  EXPECT_EQ(lines_of(found[2])[0],
            "446-461 logical partition: status 0x00, CHS 0/0/0 to 0/0/0, type 0x82 (Linux swap), "
            "first LBA 1 (0x1), count 10 (0xa), sectors 152-161");
  EXPECT_FALSE(image.read_outside);
}

TEST(TableStructures, AnEbrWithoutItsSignatureIsShownWithTheCheckItFails) {
  disk_image image(300 * S);
  image.mbr_entry(0, 0, 0x05, 100, 100);
  image.mbr_entry(100 * S, 0, 0x83, 2, 20);
  // Only the first of the two signature bytes is cleared. The 00 aa that is left reads as 0xaa00
  // in little-endian order, which is the value expected below.
  image.bytes[100 * S + 510] = 0;
  const std::vector<structure_fields> found = structures(image);
  ASSERT_EQ(found.size(), 2U);
  // The title carries no partition number here, unlike that of an EBR whose signature is right.
  EXPECT_EQ(found[1].title, "EBR");
  EXPECT_EQ(found[1].failed_checks, std::vector<std::string>{"no boot signature (55 aa)"});
  EXPECT_EQ(found[1].fields.back().value, "0xaa00 (not 55 aa)");
}

TEST(TableStructures, AnMbrWithAStatusThatIsNoneIsShownWithTheCheckItFails) {
  disk_image image(100 * S);
  // Index 2 is partition 3, since entries are counted from zero here and from one in the texts.
  // The status 0x12 is the one thing wrong, so a single failed check is expected.
  image.mbr_entry(0, 2, 0x83, 1, 10, 0x12);
  const std::vector<structure_fields> found = structures(image);
  ASSERT_EQ(found.size(), 1U);
  EXPECT_EQ(found[0].failed_checks,
            std::vector<std::string>{"the status of partition 3 is neither 0x00 nor 0x80"});
  // The disk identifier is field 0, which puts partition 3 at index 3. The first 35 characters are
  // just the status with its remark; the CHS values and the rest of the entry are left out of the
  // comparison.
  EXPECT_EQ(found[0].fields[3].value.substr(0, 35), "status 0x12 (neither 0x00 nor 0x80)");
}

/// A GPT of 64 entries on a 200-sector disk: primary at 1 (entries at 2), backup at 199
/// (entries at 183), entry 1 in use and entry 6 (on the array's second sector).
disk_image gpt_disk() {
  disk_image image(200 * S);
  // The protective entry starts at LBA 1 and counts 199 sectors, which is the whole disk after the
  // MBR.
  image.mbr_entry(0, 0, GPT_PROTECTIVE_TYPE, 1, 199);
  // The first number of a spec is the entry's index from zero, so 0 and 5 are entries 1 and 6.
  // Four entries of 128 bytes fill a sector, which puts index 5 at byte 128 of the array's second
  // sector.
  const std::vector<gpt_entry_spec> entries = {{0, LINUX_FS_GUID, 34, 99, u"data"},
                                               {5, LINUX_FS_GUID, 100, 150, u""}};
  // Each triple is a header's sector, the first sector of its entry array and the sector of the
  // other header. The 64 entries take 16 sectors, so the arrays fill 2-17 and 183-198, and the
  // backup array ends right before its header.
  for (const auto [header, array, other] :
       {std::array<std::uint64_t, 3>{1, 2, 199}, std::array<std::uint64_t, 3>{199, 183, 1}}) {
    // The alternate, first usable and last usable LBAs are set before write_gpt, because the
    // header's CRC-32 covers them. Changed afterwards, they would leave a header that fails its
    // check.
    image.put64(header * S + 32, other);
    image.put64(header * S + 40, 34);
    image.put64(header * S + 48, 182);
    write_gpt(image, S, header, array, 64, entries);
  }
  return image;
}

// Each array spans 16 sectors, but just the two that hold an entry in use are expected. The list
// follows the disk, so the backup's entry sectors come before the backup header.
TEST(TableStructures, GptHeadersAndTheEntrySectorsInUse) {
  disk_image image = gpt_disk();
  const std::vector<structure_fields> found = structures(image);
  std::vector<std::string> titles;
  std::vector<std::uint64_t> places;
  for (const structure_fields& s : found) {
    titles.push_back(s.title);
    places.push_back(s.at);
    EXPECT_TRUE(s.failed_checks.empty()) << s.title;
  }
  const std::vector<std::string> want = {
      "MBR",
      "GPT header (primary)",
      "GPT entries 1-4 (primary)",
      "GPT entries 5-8 (primary)",
      "GPT entries 1-4 (backup)",
      "GPT entries 5-8 (backup)",
      "GPT header (backup)",
  };
  EXPECT_EQ(titles, want);
  // Places are byte offsets from the start of the disk, not sector numbers.
  EXPECT_EQ(places, (std::vector<std::uint64_t>{0, S, 2 * S, 3 * S, 183 * S, 184 * S, 199 * S}));
  // Offsets in an entry sector count from that sector, not from the array or the entry.
  // Neighbouring empty entries share one line, as entries 2-4 do.
  const std::vector<std::string> first = lines_of(found[2]);
  const std::vector<std::string> entries = {
      "0-15 entry 1 type: Linux filesystem (0fc63daf-8483-4772-8e79-3d69d8477de4)",
      "16-31 entry 1 unique GUID: 00000000-0000-0000-0000-000000000000",
      "32-39 entry 1 first LBA: 34 (0x22), sector 35",
      "40-47 entry 1 last LBA: 99 (0x63), sector 100",
      "48-55 entry 1 attributes: none",
      "56-127 entry 1 name: \"data\"",
      "128-511 entries 2-4: empty",
  };
  EXPECT_EQ(first, entries);
  const std::vector<std::string> second = lines_of(found[3]);
  // One line for the empty entry 5, six for the fields of entry 6 and one for entries 7-8 make
  // eight. The name of entry 6 is empty but still has its line.
  ASSERT_EQ(second.size(), 8U);
  EXPECT_EQ(second[0], "0-127 entry 5: empty");
  EXPECT_EQ(second[1],
            "128-143 entry 6 type: Linux filesystem (0fc63daf-8483-4772-8e79-3d69d8477de4)");
  EXPECT_EQ(second[7], "256-511 entries 7-8: empty");
  const std::vector<std::string> header = lines_of(found[1]);
  // The digits of the CRC are left out of the comparison; the verdict at the end of the line is
  // what counts.
  EXPECT_EQ(header[3].substr(0, 23), "16-19 header CRC-32: 0x");
  EXPECT_TRUE(header[3].ends_with(" (matches)"));
  EXPECT_EQ(header[5], "24-31 my LBA: 1 (0x1), sector 2");
  EXPECT_EQ(header[6], "32-39 alternate LBA: 199 (0xc7), sector 200");
  EXPECT_TRUE(header[13].starts_with("88-91 entry array CRC-32: 0x"));
  EXPECT_TRUE(header[13].ends_with(" (matches)"));
  EXPECT_FALSE(image.read_outside);
}

TEST(TableStructures, AGptHeaderThatFailsItsChecksIsShownWithThem) {
  struct damage_case {
    const char* what;
    std::size_t at;
    unsigned char value;
    std::vector<std::string> failed;
  };
  // Each case changes one byte of the primary. 0x7f at offset 41 turns the first usable LBA 34
  // into 0x7f22 or 32546, above the last one, 182, so two checks fail. The entry byte lies in the
  // name "data" and upsets the array's CRC alone, as the header's own bytes stay the same. A
  // header size of 8 is reported by itself, without a CRC mismatch.
  const std::vector<damage_case> cases = {
      {"a header byte",
       S + 41,
       0x7f,
       {"the header's CRC-32 does not match", "the first usable LBA is after the last"}},
      {"an entry byte", 2 * S + 60, 'x', {"the entry array's CRC-32 does not match"}},
      {"the header size", S + 12, 0x08, {"the header size is out of range"}},
  };
  for (const damage_case& c : cases) {
    disk_image image = gpt_disk();
    image.bytes[c.at] = c.value;
    const std::vector<structure_fields> found = structures(image);
    ASSERT_GE(found.size(), 2U) << c.what;
    EXPECT_EQ(found[1].title, "GPT header (primary)") << c.what;
    EXPECT_EQ(found[1].failed_checks, c.failed) << c.what;
    // The backup must still be found, and pass its checks, when the primary is damaged.
    EXPECT_EQ(found.back().title, "GPT header (backup)") << c.what;
    EXPECT_TRUE(found.back().failed_checks.empty()) << c.what;
  }
  // A header out of its place: my LBA says 5.
  disk_image moved = gpt_disk();
  moved.put64(S + 24, 5);
  // The CRC-32 of a header is taken with its own field at zero, so the field is cleared before the
  // sum is computed and stored. Without a new sum the CRC check would fail beside the one for my
  // LBA.
  moved.put32(S + 16, 0);
  moved.put32(S + 16, crc32(moved.bytes.data() + S, 92));
  const std::vector<structure_fields> found = structures(moved);
  EXPECT_EQ(found[1].failed_checks, std::vector<std::string>{"my LBA is not where it stands"});
}

TEST(TableStructures, TheDamagedCrcIsShownWithTheOneComputed) {
  disk_image image = gpt_disk();
  image.put32(S + 16, 0x12345678);
  const std::vector<structure_fields> found = structures(image);
  // The expected sum is worked out on a copy of the 92 header bytes with bytes 16-19 cleared. The
  // image keeps the wrong value, and the result does not depend on it.
  const std::uint32_t computed = [&image] {
    std::vector<unsigned char> header(image.bytes.begin() + S, image.bytes.begin() + S + 92);
    std::fill(header.begin() + 16, header.begin() + 20, 0);
    return crc32(header.data(), header.size());
  }();
  char expected[80];
  std::snprintf(expected, sizeof expected, "0x12345678 (does not match: computed 0x%08x)",
                computed);
  EXPECT_EQ(found[1].fields[3].value, expected);
}

TEST(TableStructures, AFilesystemOnTheWholeDiskHasNoMbr) {
  disk_image image(2048 * S);
  // A FAT boot sector at 0: its boot signature is its own.
  image.bytes[0] = 0xeb;
  image.bytes[1] = 0x3c;
  image.bytes[2] = 0x90;
  // These fields make a consistent FAT12 volume. One reserved sector, two FATs of 2 sectors and
  // 512 root entries in 32 sectors take 37 of the 2048 sectors; the other 2011 hold 502 clusters
  // of 4, below the 4085 where FAT16 begins.
  image.put16(11, 512);
  image.bytes[13] = 4;
  image.put16(14, 1);
  image.bytes[16] = 2;
  image.put16(17, 512);
  image.put16(19, 2048);
  image.bytes[21] = 0xf8;
  image.put16(22, 2);
  image.text(54, "FAT12   ");
  image.boot_signature(0);
  for (const structure_fields& s : structures(image)) EXPECT_NE(s.title, "MBR");
  // A media byte no FAT has: the table takes sector 0 for an empty MBR, and the boot sector is
  // shown all the same, with the check it fails.
  image.bytes[21] = 0x12;
  const std::vector<structure_fields> damaged = structures(image);
  // The boot sector is searched for by title because sector 0 may also be listed as an MBR, so its
  // place in the list is not fixed. The title names no FAT width while the media byte is wrong.
  const auto boot = std::find_if(damaged.begin(), damaged.end(), [](const structure_fields& s) {
    return s.title == "FAT boot sector";
  });
  ASSERT_NE(boot, damaged.end());
  EXPECT_EQ(boot->at, 0U);
  EXPECT_FALSE(boot->failed_checks.empty());
  // The right media byte is put back first, so that the failing reads are the only thing wrong in
  // the loop below.
  image.bytes[21] = 0xf8;
  // Where the sectors after it cannot be read, the boot sector is still judged by its own bytes.
  for (const std::uint64_t failing : {S, 3 * S + 9}) {
    image.failing_offset = failing;
    const std::vector<structure_fields> found = structures(image);
    ASSERT_FALSE(found.empty()) << failing;
    EXPECT_EQ(found.front().title, "FAT12 boot sector") << failing;
    EXPECT_EQ(found.front().at, 0U) << failing;
  }
}

}  // namespace

namespace {

TEST(TableStructures, WhatCannotBeReadIsNamedWhereTheTableSaysItIs) {
  struct unread_case {
    const char* what;
    std::uint64_t failing;
    std::string title;
    std::uint64_t at;
  };
  // Each failing offset is inside its structure rather than at its start. One byte that cannot be
  // read is enough to have the whole structure reported as unread, at the place the table gives
  // for it.
  const std::vector<unread_case> cases = {
      {"an EBR of the chain", 150 * S + 20, "EBR", 150 * S},
      {"the primary GPT header", S + 3, "GPT header (primary)", S},
  };
  for (const unread_case& c : cases) {
    // The title picks the disk: a chain of two EBRs at 100 and 150, or the GPT disk. In the chain
    // the link of the first EBR is what tells where the unread one stands.
    disk_image image = c.title == "EBR" ? [] {
      disk_image chain(300 * S);
      chain.mbr_entry(0, 0, 0x05, 100, 100);
      chain.mbr_entry(100 * S, 0, 0x83, 2, 20);
      chain.mbr_entry(100 * S, 1, 0x05, 50, 20);
      chain.mbr_entry(150 * S, 0, 0x83, 2, 10);
      return chain;
    }() : gpt_disk();
    image.failing_offset = c.failing;
    const std::vector<structure_fields> found = structures(image);
    const auto unread = std::find_if(found.begin(), found.end(), [&c](const structure_fields& s) {
      return s.title == c.title && s.at == c.at;
    });
    ASSERT_NE(unread, found.end()) << c.what;
    EXPECT_TRUE(unread->fields.empty()) << c.what;
    EXPECT_EQ(unread->failed_checks, std::vector<std::string>{"it could not be read"}) << c.what;
  }
}

}  // namespace

namespace {

/// Each structure's title, then its failed checks, from the first GPT header on.
std::vector<std::string> gpt_titles(const std::vector<structure_fields>& found) {
  std::vector<std::string> lines;
  for (const structure_fields& s : found) {
    // Failed checks of the MBR are skipped along with its title, so the expected lists say nothing
    // of what a shortened disk does to the protective entry.
    if (s.title == "MBR") continue;
    // The place is given in sectors of 512 bytes even where the search was told another sector
    // size. The "(no fields)" mark tells an unread structure from one that was read and failed a
    // check.
    lines.push_back(s.title + " at " + std::to_string(s.at / S) +
                    (s.fields.empty() ? " (no fields)" : ""));
    std::transform(s.failed_checks.begin(), s.failed_checks.end(), std::back_inserter(lines),
                   [](const std::string& check) { return "! " + check; });
  }
  return lines;
}

// A sector of an entry array that cannot be read, or an array that the disk's end cuts short,
// hides only the entries it holds: the others are shown, the unread sector is named so.
TEST(TableStructures, AnEntryArrayPartlyReadShowsTheEntriesItHolds) {
  struct partial_case {
    const char* what;
    std::uint64_t failing;
    std::size_t size;
    std::vector<std::string> want;
  };
  // UINT64_MAX lies past the end of every image, so no read fails in the cases that cut the disk
  // short. The first cut leaves entries 5 and 6 whole and 100 bytes of entry 7, hence "GPT entries
  // 5-6". The second leaves just entry 5, which is empty, so sector 3 is not listed. Both cuts
  // also remove the backup.
  const std::vector<partial_case> cases = {
      {"its second sector unread",
       3 * S + 7,
       200 * S,
       {"GPT header (primary) at 1", "! part of the entry array cannot be read",
        "GPT entries 1-4 (primary) at 2", "GPT entries 5-8 (primary) at 3 (no fields)",
        "! it could not be read", "GPT entries 1-4 (backup) at 183",
        "GPT entries 5-8 (backup) at 184", "GPT header (backup) at 199"}},
      {"its first sector unread",
       2 * S,
       200 * S,
       {"GPT header (primary) at 1", "! part of the entry array cannot be read",
        "GPT entries 1-4 (primary) at 2 (no fields)", "! it could not be read",
        "GPT entries 5-8 (primary) at 3", "GPT entries 1-4 (backup) at 183",
        "GPT entries 5-8 (backup) at 184", "GPT header (backup) at 199"}},
      {"cut short after entry 6",
       UINT64_MAX,
       3 * S + std::size_t{2 * 128 + 100},
       {"GPT header (primary) at 1", "! the last usable LBA is past the end of the disk",
        "! the alternate LBA is past the end of the disk",
        "! the entry array runs past the disk's end", "GPT entries 1-4 (primary) at 2",
        "! entry 1 ends past the end of the disk", "GPT entries 5-6 (primary) at 3",
        "! entry 6 ends past the end of the disk"}},
      {"cut short after entry 5",
       UINT64_MAX,
       3 * S + 128,
       {"GPT header (primary) at 1", "! the last usable LBA is past the end of the disk",
        "! the alternate LBA is past the end of the disk",
        "! the entry array runs past the disk's end", "GPT entries 1-4 (primary) at 2",
        "! entry 1 ends past the end of the disk"}},
  };
  for (const partial_case& c : cases) {
    disk_image image = gpt_disk();
    image.failing_offset = c.failing;
    // A size of 200 sectors keeps the disk as built; the smaller sizes drop its end but leave the
    // headers' fields as they were, so these now point past the disk.
    image.bytes.resize(c.size);
    EXPECT_EQ(gpt_titles(structures(image)), c.want) << c.what;
    EXPECT_FALSE(image.read_outside) << c.what;
  }
}

// A disk cut after the primary header: the header in sector 1 is the primary only, never its
// own backup as well, whatever the sector size.
TEST(TableStructures, AHeaderInTheLastOfTwoSectorsIsShownOnce) {
  struct small_case {
    std::size_t size;
    std::uint32_t sector_size;
  };
  // With two sectors the last one is also the primary's. The 76 extra bytes are less than one
  // entry of 128, so no entry sector is listed. The last case tells the search 4096 bytes a sector
  // on a disk of 1100 bytes, and the header is still found at byte 512.
  const std::vector<small_case> cases = {{2 * S, 512}, {2 * S + 76, 512}, {2 * S + 76, 4096}};
  for (const small_case& c : cases) {
    disk_image image = gpt_disk();
    image.bytes.resize(c.size);
    const std::vector<std::string> want = {"GPT header (primary) at 1",
                                           "! the last usable LBA is past the end of the disk",
                                           "! the alternate LBA is past the end of the disk",
                                           "! the entry array runs past the disk's end"};
    EXPECT_EQ(gpt_titles(structures(image, c.sector_size)), want) << c.size << " " << c.sector_size;
  }
}

// What a sound table never holds is named on the header or the entry sector that holds it, the
// CRCs right: so a table --partitions refuses or notes shows why beside its fields.
TEST(TableStructures, TheTablesOwnRulesThatFailAreNamed) {
  struct rule_case {
    const char* what;
    std::size_t at;  ///< a 64-bit field of the primary header (or entry 1's, from 2 * S)
    std::uint64_t value;
    std::string title;
    std::vector<std::string> failed;
  };
  // The values are chosen against the disk built above: 190 is above the last usable LBA 182,
  // while 200 and 250 are above the disk's last LBA 199, and 120 is above entry 1's last LBA 99.
  // 192 is a multiple of 64 but 1.5 times 128, and 16384 entries of 128 bytes make 2048 KiB.
  const std::vector<rule_case> cases = {
      {"the first usable after the last",
       S + 40,
       190,
       "GPT header (primary)",
       {"the first usable LBA is after the last"}},
      {"the last usable past the disk",
       S + 48,
       200,
       "GPT header (primary)",
       {"the last usable LBA is past the end of the disk"}},
      {"the alternate LBA all ones",
       S + 32,
       UINT64_MAX,
       "GPT header (primary)",
       {"the alternate LBA is past the end of the disk"}},
      {"the reserved field", S + 20, 7, "GPT header (primary)", {"the reserved field is not zero"}},
      {"an entry size of 136",
       S + 84,
       136,
       "GPT header (primary)",
       {"the entry size is not 128 times a power of 2"}},
      {"an entry size of 192",
       S + 84,
       192,
       "GPT header (primary)",
       {"the entry size is not 128 times a power of 2"}},
      {"16384 entries",
       S + 80,
       16384,
       "GPT header (primary)",
       {"the entry array is larger than 1024 KiB"}},
      {"an entry's first LBA after its last",
       2 * S + 32,
       120,
       "GPT entries 1-4 (primary)",
       {"entry 1: its first LBA is after its last"}},
      {"an entry past the disk",
       2 * S + 40,
       250,
       "GPT entries 1-4 (primary)",
       {"entry 1 ends past the end of the disk"}},
  };
  for (const rule_case& c : cases) {
    disk_image image = gpt_disk();
    // A 32-bit field keeps its neighbour: the reserved field, the entry count and size.
    if (c.at == S + 20 || c.at == S + 80 || c.at == S + 84) {
      image.put32(c.at, static_cast<std::uint32_t>(c.value));
    } else {
      image.put64(c.at, c.value);
    }
    // The array's CRC covers entry count times entry size, so a changed size changes the span: 64
    // entries of 136 bytes are 8704 bytes instead of 8192.
    const std::size_t entry_size = c.at == S + 84 ? c.value : 128;
    // The order matters: the array's CRC is stored in the header at offset 88, inside the 92 bytes
    // that the header's CRC covers, so it has to be in place before the header is summed.
    image.put32(S + 88, crc32(image.bytes.data() + 2 * S, 64 * entry_size));
    image.put32(S + 16, 0);
    image.put32(S + 16, crc32(image.bytes.data() + S, 92));
    const std::vector<structure_fields> found = structures(image);
    const auto s = std::find_if(found.begin(), found.end(),
                                [&c](const structure_fields& f) { return f.title == c.title; });
    ASSERT_NE(s, found.end()) << c.what;
    EXPECT_EQ(s->failed_checks, c.failed) << c.what;
  }
}

// The MBR's table rules that --partitions notes are named on the MBR or the EBR that breaks
// them: a partition past the disk's end, the link that ended the chain.
TEST(TableStructures, TheMbrTablesRulesThatFailAreNamed) {
  struct chain_case {
    const char* what;
    std::uint32_t primary_count;  ///< of partition 2, at 2 (0: none)
    std::uint32_t logical_count;  ///< of partition 5, at 2 from the EBR at 100
    std::int64_t link;  ///< the EBR's link, from the extended partition's start (-1: none)
    std::string title;
    std::vector<std::string> failed;
  };
  // The disk has 300 sectors and the extended partition covers LBAs 100 to 199. A logical
  // partition starts at LBA 102: with 500 sectors it passes both ends, with 150 it stops before
  // LBA 252 and passes only the extended partition's. Links count from LBA 100, so 50 is shown as
  // sector 151 and 1000 as sector 1101. A bad link is reported on the EBR that holds it.
  const std::vector<chain_case> cases = {
      {"a primary past the disk",
       500,
       20,
       -1,
       "MBR",
       {"partition 2 ends past the end of the disk, which ends at sector 300"}},
      {"a logical past the disk",
       0,
       500,
       -1,
       "EBR of partition 5",
       {"partition 5 ends past the end of the disk, which ends at sector 300",
        "partition 5 ends past the end of its extended partition, which ends at sector 200"}},
      {"a logical past its extended partition",
       0,
       150,
       -1,
       "EBR of partition 5",
       {"partition 5 ends past the end of its extended partition, which ends at sector 200"}},
      {"a second EBR that links to itself",
       0,
       20,
       50,
       "EBR of partition 6",
       {"the link to the next EBR points to sector 151, which was already read"}},
      {"a link past the disk",
       0,
       20,
       1000,
       "EBR of partition 5",
       {"the link to the next EBR points to sector 1101, which is past the end of the disk"}},
  };
  for (const chain_case& c : cases) {
    disk_image image(300 * S);
    if (c.primary_count != 0) image.mbr_entry(0, 1, 0x83, 2, c.primary_count);
    image.mbr_entry(0, 0, 0x05, 100, 100);
    image.mbr_entry(100 * S, 0, 0x83, 2, c.logical_count);
    // With -1 the second entry stays empty, which ends the chain at the first EBR.
    if (c.link >= 0) image.mbr_entry(100 * S, 1, 0x05, static_cast<std::uint32_t>(c.link), 20);
    // The EBR at 150 links to its own sector.
    if (c.link == 50) {
      image.mbr_entry(150 * S, 0, 0x83, 2, 10);
      // The link is 50 again, not 0, because it counts from the extended partition's start even in
      // the second EBR: 100 + 50 is this very sector.
      image.mbr_entry(150 * S, 1, 0x05, 50, 10);
    }
    const std::vector<structure_fields> found = structures(image);
    const auto s = std::find_if(found.begin(), found.end(),
                                [&c](const structure_fields& f) { return f.title == c.title; });
    ASSERT_NE(s, found.end()) << c.what;
    EXPECT_EQ(s->failed_checks, c.failed) << c.what;
  }
}

// An MBR whose 55 aa is wiped is shown with that check where its entries are a table's; a
// sector 0 of zeros, or of bytes no table holds, is no MBR.
TEST(TableStructures, AnMbrWithoutItsSignatureIsShownWhereItsEntriesAreATables) {
  struct wiped_case {
    const char* what;
    std::uint8_t status;
    std::uint8_t type;
    std::uint32_t count;
    bool shown;
  };
  // The first row is the one entry a table could hold. Each of the last three spoils a single
  // value of it, the status, the type or the count, which is enough for sector 0 not to be taken
  // for an MBR.
  const std::vector<wiped_case> cases = {
      {"a sound entry", 0x80, 0x83, 100, true},
      {"no entry", 0, 0, 0, false},
      {"a status no table holds", 0x12, 0x83, 100, false},
      {"an entry without a type", 0x00, 0x00, 100, false},
      {"an entry of no sectors", 0x00, 0x83, 0, false},
  };
  for (const wiped_case& c : cases) {
    disk_image image(300 * S);
    // The row of zeros writes no entry at all, so sector 0 stays blank.
    if (c.status != 0 || c.type != 0 || c.count != 0) {
      image.mbr_entry(0, 0, c.type, 2, c.count, c.status);
    }
    // The signature is wiped after the entry is written, since mbr_entry leaves 55 aa in the
    // sector.
    image.bytes[510] = 0;
    image.bytes[511] = 0;
    const std::vector<structure_fields> found = structures(image);
    // An empty list counts as not shown, and the check for it has to come before front() is used.
    const bool shown = !found.empty() && found.front().title == "MBR";
    EXPECT_EQ(shown, c.shown) << c.what;
    if (shown) {
      EXPECT_EQ(found.front().failed_checks, std::vector<std::string>{"no boot signature (55 aa)"});
    }
  }
}

}  // namespace
