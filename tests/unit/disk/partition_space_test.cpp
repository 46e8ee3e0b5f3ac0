/*
 * Checks how a partitioned disk's unused space is found and how its layout is shown as text and as
 * JSON. One small MBR image with an extended partition goes through read_disk_layout, and the
 * resulting layout feeds free_runs, layout_text and layout_json, so their sector numbers can be
 * compared with each other. Two further tests need no disk: one covers string escaping for JSON,
 * the other the names given to GPT attribute bits.
 */
#include "disk/partition_space.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "disk/partition_json.h"
#include "disk/partition_layout.h"
#include "disk/partition_types.h"
#include "support/disk_image.h"

namespace {

/// An MBR of 600 sectors (disk id 0x0a0b0c0d): p1 at LBAs 10-59, bootable; an extended p2 at
/// 100-499 whose EBRs at 100 and 200 hold p5 (102-121) and p6 (250-299).
disk_image chain_image() {
  disk_image image(std::size_t{600} * 512);
  image.put32(440, 0x0a0b0c0d);
  image.mbr_entry(0, 0, 0x83, 10, 50, 0x80);
  image.mbr_entry(0, 1, 0x05, 100, 400);
  // A logical partition's start counts from the EBR that describes it: 100 + 2 = 102, and 20
  // sectors end at 121.
  image.mbr_entry(std::size_t{100} * 512, 0, 0x82, 2, 20);
  // A link counts from the start of the extended partition: 100 + 100 puts the next EBR at LBA
  // 200.
  image.mbr_entry(std::size_t{100} * 512, 1, 0x05, 100, 200);
  // 200 + 50 = 250, through 299. Slot 1 of this EBR stays empty, which ends the chain.
  image.mbr_entry(std::size_t{200} * 512, 0, 0x83, 50, 50);
  return image;
}

TEST(PartitionSpace, FreeRunsAndTheirPlaces) {
  disk_image image = chain_image();
  const disk_layout layout = read_disk_layout(image.reader(), image.bytes.size(), 512);
  const std::vector<lba_run> free = free_runs(layout.table, image.bytes.size());
  // Sector 0 and the EBRs at 100 and 200 hold tables, so they are not free. That splits the space
  // inside p2 and leaves LBA 101 as a run of one sector.
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> expected = {
      {1, 9}, {60, 99}, {101, 101}, {122, 199}, {201, 249}, {300, 599}};
  // The loop indexes both vectors by the same count, so a mismatch has to stop the test here.
  ASSERT_EQ(free.size(), expected.size());
  for (std::size_t i = 0; i < free.size(); ++i) {
    EXPECT_EQ(free[i].first, expected[i].first) << i;
    EXPECT_EQ(free[i].last, expected[i].second) << i;
  }
  // Sector numbers count from 1 and LBAs from 0, so LBA 1-9 reads as sectors 2-10, repeated in hex
  // with an h suffix.
  EXPECT_EQ(layout_text(layout, "c", 512),
            " Partitions of c: MBR, disk id 0x0a0b0c0d, 600 sectors of 512 bytes\n"
            "   free  sectors 2-10 (2h-ah)  9 sectors  LBA 1-9  4.5 KiB\n"
            "   p1  sectors 11-60 (bh-3ch)  50 sectors  LBA 10-59  25.0 KiB  Linux 0x83  boot  "
            "PARTUUID=0a0b0c0d-01\n"
            "   free  sectors 61-100 (3dh-64h)  40 sectors  LBA 60-99  20.0 KiB\n"
            "   p2  sectors 101-500 (65h-1f4h)  400 sectors  LBA 100-499  200.0 KiB  Extended "
            "0x05  PARTUUID=0a0b0c0d-02\n"
            "   ebr   sector 101 (65h)  LBA 100  table of p5\n"
            "   free  sectors 102-102 (66h-66h)  1 sector  LBA 101-101  512 bytes\n"
            "   p5  sectors 103-122 (67h-7ah)  20 sectors  LBA 102-121  10.0 KiB  Linux swap 0x82  "
            "PARTUUID=0a0b0c0d-05\n"
            "   free  sectors 123-200 (7bh-c8h)  78 sectors  LBA 122-199  39.0 KiB\n"
            "   ebr   sector 201 (c9h)  LBA 200  table of p6\n"
            "   free  sectors 202-250 (cah-fah)  49 sectors  LBA 201-249  24.5 KiB\n"
            "   p6  sectors 251-300 (fbh-12ch)  50 sectors  LBA 250-299  25.0 KiB  Linux 0x83  "
            "PARTUUID=0a0b0c0d-06\n"
            "   free  sectors 301-600 (12dh-258h)  300 sectors  LBA 300-599  150.0 KiB\n");
  // At 4096 bytes, only the sectors a run wholly holds are free.
  const std::string big = layout_text(layout, "c", 4096);
  // LBA 300-599 covers bytes 153600 to 307199. Divided by 4096 it starts at 37.5, rounded up to
  // 38, and ends exactly at 75, so LBA 38-74 remain: 37 sectors.
  EXPECT_NE(big.find("   free  sectors 39-75 (27h-4bh)  37 sectors  LBA 38-74  148.0 KiB\n"),
            std::string::npos)
      << big;
  // Sector 1 is LBA 0, which holds the MBR and so must not start a free run at the larger size
  // either.
  EXPECT_EQ(big.find("   free  sectors 1-"), std::string::npos) << big;
}

TEST(PartitionSpace, JsonForm) {
  disk_image image = chain_image();
  disk_layout layout = read_disk_layout(image.reader(), image.bytes.size(), 512);
  ASSERT_TRUE(identify_partitions(image.reader(), layout));
  const std::string json = layout_json(layout, 512);
  // Everything before the partitions key is compared exactly, so an added, missing or reordered
  // header field fails here.
  EXPECT_EQ(json.substr(0, json.find("  \"partitions\"")),
            "{\n  \"scheme\": \"mbr\",\n  \"disk_id\": \"0x0a0b0c0d\",\n  \"sector_size\": 512,\n"
            "  \"sectors\": 600,\n");
  EXPECT_NE(json.find("{\"number\": 1, \"first\": 11, \"last\": 60, \"lba_first\": 10, "
                      "\"lba_last\": 59, \"sectors\": 50, \"type\": {\"name\": \"Linux\", "
                      "\"code\": \"0x83\"}, \"name\": null, \"partuuid\": \"0a0b0c0d-01\", "
                      "\"bootable\": true, \"attributes\": [], \"filesystem\": null}"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("{\"first\": 2, \"last\": 10, \"lba_first\": 1, \"sectors\": 9}"),
            std::string::npos);
  EXPECT_NE(json.find("{\"sector\": 201, \"lba\": 200, \"table_of\": 6}"), std::string::npos);
  EXPECT_EQ(json.substr(json.size() - 2), "}\n");
}

TEST(PartitionSpace, JsonStrings) {
  struct string_case {
    std::string text;
    const char* json;
  };
  // Two literals are split before the e because a hex escape takes in every hex digit that follows
  // it.
  const string_case cases[] = {
      {"plain", "\"plain\""},
      {"say \"hi\" \\ there", "\"say \\\"hi\\\" \\\\ there\""},
      {"tab\there", "\"tab?here\""},  // control characters are shown as the table shows them
      {"Gr\xc3\xbc\xc3\x9f"
       "e",
       "\"Gr\xc3\xbc\xc3\x9f"
       "e\""},
      {"raw \x9b[2J", "\"raw ?[2J\""},           // a byte that starts no UTF-8
      {"cut \xe2\x82", "\"cut ??\""},            // a sequence cut short: one '?' a byte
      {"overlong \xc0\xaf", "\"overlong ??\""},  // an overlong '/'
      {"surrogate \xed\xa0\x80", "\"surrogate ???\""},
  };
  for (const string_case& c : cases) EXPECT_EQ(json_string(c.text), c.json) << c.text;
}

TEST(PartitionSpace, GptAttributeNames) {
  // Value-initialisation leaves the type GUID all zeros, so only names common to all types can
  // appear at first.
  partition p{};
  p.attributes = (std::uint64_t{1} << 0U) | (std::uint64_t{1} << 2U) | (std::uint64_t{1} << 62U);
  std::vector<std::string_view> names = gpt_attribute_names(p);
  // Bit 62 is set as well but gets no name under this type.
  EXPECT_EQ(names, (std::vector<std::string_view>{"required", "legacy-boot"}));
  // Microsoft basic data, EBD0A0A2-B9E5-4433-87C0-68B6B72699C7, names its own bits too.
  const unsigned char basic_data[16] = {0xA2, 0xA0, 0xD0, 0xEB, 0xE5, 0xB9, 0x33, 0x44,
                                        0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7};
  // The first three GUID fields are stored little-endian, so EBD0A0A2 begins with byte A2.
  std::copy(std::begin(basic_data), std::end(basic_data), p.type_guid.begin());
  p.attributes |= std::uint64_t{1} << 60U;
  names = gpt_attribute_names(p);
  // With the new type, bit 60 reads as read-only, and bit 62, set from the start, now reads as
  // hidden.
  EXPECT_EQ(names,
            (std::vector<std::string_view>{"required", "legacy-boot", "read-only", "hidden"}));
}

}  // namespace
