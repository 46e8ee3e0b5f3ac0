// The fields of ISO 9660's volume descriptors, decoded from images built by hand, and the
// checks they fail.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/structure_text.h"

namespace {

/// An ISO 9660 image: descriptors from sector 16, each 2048 bytes.
struct iso_image {
  // 48 KiB leaves 16 KiB from offset 32768 on, room for eight descriptors (index 0 to 7).
  disk_image image{std::size_t{48} * 1024};

  // Writes only the seven bytes that start a descriptor and returns its offset in the image, to
  // which callers add field offsets. Index 2 gives 32768 + 4096 = 36864.
  std::size_t descriptor(int index, unsigned char type) {
    const std::size_t at = 32768 + 2048 * static_cast<std::size_t>(index);
    image.bytes[at] = type;
    image.text(at + 1, "CD001");
    image.bytes[at + 6] = 1;
    return at;
  }
  /// A both-endian number of `size` bytes (4 or 8) at `at`.
  void both(std::size_t at, std::uint32_t little, std::uint32_t big, std::size_t size = 8) {
    // The halves come from separate arguments so that a test can make them disagree. 20 in 8 bytes
    // is 14 00 00 00 00 00 00 14; with a size of 4, each half keeps just the low 16 bits.
    const std::size_t half = size / 2;
    for (std::size_t i = 0; i < half; ++i) {
      image.bytes[at + i] = static_cast<unsigned char>(little >> (8 * i));
      image.bytes[at + half + i] = static_cast<unsigned char>(big >> (8 * (half - 1 - i)));
    }
  }
  /// A volume descriptor's numbers, as a disc of 20 blocks of 2048 bytes has them.
  void volume(std::size_t at) {
    both(at + 80, 20, 20);
    both(at + 120, 1, 1, 4);
    both(at + 124, 1, 1, 4);
    both(at + 128, 2048, 2048, 4);
    both(at + 132, 10, 10);
    // The path table locations exist in one byte order each, so both() does not fit them. The
    // optional table's location at +144 stays zero and is shown as "0 (none)".
    image.put32(at + 140, 19);
    // The type M location is the four bytes from +148, so a big-endian 21 sits in the last of
    // them.
    image.bytes[at + 151] = 21;  // big-endian
    both(at + 158, 23, 23);
    both(at + 166, 2048, 2048);
    image.bytes[at + 881] = 1;
  }
};

TEST(VolumeFields, Iso9660Descriptors) {
  iso_image iso;
  const std::size_t primary = iso.descriptor(0, 1);
  iso.volume(primary);
  iso.image.text(primary + 8, "LINUX                           ");
  iso.image.text(primary + 40, "DISC                            ");
  // The escape byte is expected back as '?', so text from a disc cannot put a control sequence
  // into the output.
  iso.image.text(primary + 318, "A \x1b[31m PUBLISHER");
  // Dates: an hour east of GMT; none; not digits; at GMT.
  iso.image.text(primary + 813, "2026122511503307");
  // The byte after the 16 digits is the offset from GMT in quarter hours: 4 is +01:00, which makes
  // 11:50:33 local time 10:50:33 UTC.
  iso.image.bytes[primary + 813 + 16] = 4;
  // All-zero digits read as "not set" here because the offset byte is zero too; the same digits
  // with an offset of 4 are refused as a date in a later test.
  iso.image.text(primary + 830, "0000000000000000");
  iso.image.text(primary + 847, "20261225ab503300");
  iso.image.text(primary + 864, "1999123123595999");
  const std::size_t joliet = iso.descriptor(1, 2);
  iso.volume(joliet);
  iso.image.text(joliet + 88, "%/E");
  // "Disc é" in UCS-2, big-endian, padded with spaces.
  const std::string name("\0D\0i\0s\0c\0 \0\xe9\0 \0 ", 16);
  // The name was built with an explicit length because its first byte is zero and would end a
  // plain C string. The second half of the 32-byte identifier stays zero.
  iso.image.text(joliet + 40, name);
  const std::size_t boot = iso.descriptor(2, 0);
  iso.image.text(boot + 7, "EL TORITO SPECIFICATION");
  iso.image.put32(boot + 71, 25);
  iso.descriptor(3, 255);
  iso.descriptor(4, 1);  // past the terminator: not read
  // The base of 1024 moves the printed places: the primary at 32768 appears as @33792. Sectors
  // have 512 bytes and count from 1, so block 19 is in sector 2 + 19 * 4 + 1 = 79.
  const std::string text = structures_text(iso9660_format, iso.image, 1024);
  const std::vector<std::string> blocks = blocks_of(text);
  // Blocks up to index 3 are read below, so a wrong count has to stop the test here.
  ASSERT_EQ(blocks.size(), 4U) << text;
  const expected_field fields[] = {
      {0, "type", "1 (primary)"},
      {0, "standard identifier", "\"CD001\""},
      {0, "system identifier", "\"LINUX\""},
      {0, "volume identifier", "\"DISC\""},
      {0, "volume space size (blocks)", "20 (0x14)"},
      {0, "logical block size", "2048 (0x800)"},
      // Blocks of 2048 bytes, in a partition 1 KiB from the input's start.
      {0, "type L path table", "19 (0x13), sector 79"},
      {0, "optional type L path table", "0 (none)"},
      {0, "type M path table", "21 (0x15), sector 87"},
      {0, "root directory extent", "23 (0x17), sector 95"},
      {0, "root directory size", "2048 (0x800)"},
      {0, "publisher identifier", "\"A ?[31m PUBLISHER\""},
      {0, "volume creation date", "2026-12-25 11:50:33.07 +01:00 (2026-12-25 10:50:33 UTC)"},
      {0, "volume modification date", "not set"},
      {0, "volume expiration date", "\"20261225ab503300\" (not a date)"},
      {0, "volume effective date", "1999-12-31 23:59:59.99 UTC"},
      {0, "file structure version", "1 (0x1)"},
      {1, "type", "2 (supplementary)"},
      {1, "volume flags", "none"},
      {1, "escape sequences", "\"%/E\" (Joliet, UCS-2 level 3)"},
      {1, "volume identifier", "\"Disc \xc3\xa9\""},
      {2, "boot catalog", "25 (0x19), sector 103"},
  };
  expect_fields(text, fields);
  EXPECT_EQ(blocks[0].substr(0, blocks[0].find('\n')),
            "@33792 2048 ISO 9660 primary volume descriptor");
  // Field ranges are printed in hexadecimal: the catalog's location, written at byte 71, appears
  // at 047.
  EXPECT_EQ(blocks[2],
            "@37888 2048 ISO 9660 boot record (El Torito)\n"
            " 000-000 type: 0 (boot record)\n"
            " 001-005 standard identifier: \"CD001\"\n"
            " 006-006 version: 1 (0x1)\n"
            " 007-026 boot system identifier: \"EL TORITO SPECIFICATION\"\n"
            " 027-046 boot identifier: \"\"\n"
            " 047-04a boot catalog: 25 (0x19), sector 103\n");
  EXPECT_EQ(blocks[3],
            "@39936 2048 ISO 9660 volume descriptor set terminator\n"
            " 000-000 type: 255 (set terminator)\n"
            " 001-005 standard identifier: \"CD001\"\n"
            " 006-006 version: 1 (0x1)\n");
  // The Joliet name is preferred to the primary's "DISC".
  EXPECT_EQ(identify(iso.image).label, "Disc \xc3\xa9");
}

TEST(VolumeFields, Iso9660BothEndianHalvesThatDiffer) {
  // Here at counts from the descriptor's start and size covers both halves. The text in value is
  // the field's own line, while check is the complaint expected on a separate line.
  struct halves_case {
    std::size_t at, size;
    std::string name, value, check;
  };
  const halves_case cases[] = {
      {80, 8, "volume space size (blocks)", "20 (0x14), big-endian half 21 (0x15)",
       "volume space size (blocks): little-endian half 20, big-endian half 21"},
      {128, 4, "logical block size", "2048 (0x800), big-endian half 21 (0x15)",
       "logical block size: little-endian half 2048, big-endian half 21"},
      {158, 8, "root directory extent", "23 (0x17), sector 93, big-endian half 21 (0x15)",
       "root directory extent: little-endian half 23, big-endian half 21"},
  };
  for (const halves_case& c : cases) {
    iso_image iso;
    const std::size_t primary = iso.descriptor(0, 1);
    iso.volume(primary);
    iso.descriptor(1, 255);
    // The disc must be recognised before it is spoiled, or the final check for none would prove
    // nothing about the halves.
    ASSERT_EQ(identify(iso.image).kind, filesystem::iso9660);
    // Reads back the little-endian half so that the big-endian one alone changes. For a 4-byte
    // field the mask drops the other half: 2048 is stored as 00 08 08 00, read as 0x00080800 and
    // cut to 0x0800.
    const std::uint32_t little =
        le32(iso.image.bytes.data() + primary + c.at) & (c.size == 4 ? 0xFFFFU : 0xFFFFFFFFU);
    iso.both(primary + c.at, little, 21, c.size);
    const std::string text = structures_text(iso9660_format, iso.image);
    EXPECT_EQ(field_of(text, c.name), c.value);
    // The newlines on both sides make the complaint match as a whole line.
    EXPECT_NE(text.find("\n ! " + c.check + "\n"), std::string::npos) << text;
    // Its own checks failed, the disc names nothing in the partition table.
    EXPECT_EQ(identify(iso.image).kind, filesystem::none) << c.name;
  }
}

TEST(VolumeFields, Iso9660ImpossibleDatesAreNoDates) {
  struct date_case {
    std::string digits;
    signed char quarters;
    std::string value;
  };
  // The UTC time may fall on another day: -48 quarters is 12 hours west, so 22:22:29 becomes
  // 10:22:29 on the 27th's eve, December 26th, while 52 quarters is 13 hours east and gives
  // 09:22:29 on the same day.
  const date_case cases[] = {
      {"2026139925996199", 0, "\"2026139925996199\" (not a date)"},  // month 13, day 99, ...
      {"2026122524000000", 0, "\"2026122524000000\" (not a date)"},  // hour 24
      {"2026122523600000", 0, "\"2026122523600000\" (not a date)"},  // minute 60
      {"2026122523596000", 0, "\"2026122523596000\" (not a date)"},  // second 60
      {"2026000123595999", 0, "\"2026000123595999\" (not a date)"},  // month 0
      {"2026043100000000", 0, "\"2026043100000000\" (not a date)"},  // April 31st
      {"2025022900000000", 0, "\"2025022900000000\" (not a date)"},  // not a leap year
      {"2024022923595999", 0, "2024-02-29 23:59:59.99 UTC"},
      // The offset from GMT: -12:00 to +13:00 in quarter hours; 0x80 is none of them.
      {"2026122522222900", -48, "2026-12-25 22:22:29.00 -12:00 (2026-12-26 10:22:29 UTC)"},
      {"2026122522222900", 52, "2026-12-25 22:22:29.00 +13:00 (2026-12-25 09:22:29 UTC)"},
      {"2026122522222900", -49, "\"2026122522222900\" (not a date)"},
      {"2026122522222900", 53, "\"2026122522222900\" (not a date)"},
      {"2026122522222900", -128, "\"2026122522222900\" (not a date)"},
      {"0000000000000000", 4, "\"0000000000000000\" (not a date)"},
  };
  for (const date_case& c : cases) {
    iso_image iso;
    const std::size_t primary = iso.descriptor(0, 1);
    iso.volume(primary);
    iso.descriptor(1, 255);
    iso.image.text(primary + 813, c.digits);
    // The cast keeps the two's complement byte: -48 is stored as 0xD0 and -128 as 0x80.
    iso.image.bytes[primary + 813 + 16] = static_cast<unsigned char>(c.quarters);
    const std::string text = structures_text(iso9660_format, iso.image);
    // The unary plus promotes the signed char to int, so a failure prints the offset as a number
    // and not as a character.
    EXPECT_EQ(field_of(text, "volume creation date"), c.value) << c.digits << " " << +c.quarters;
  }
}

TEST(VolumeFields, Iso9660DescriptorsAreBounded) {
  // No terminator: 32 descriptors at most; and none past the partition's end.
  disk_image many(32768 + std::size_t{40} * 2048);
  // All 40 descriptors lie inside the image and none is a terminator, so neither of those ends the
  // reading before the limit of 32 does.
  for (std::size_t i = 0; i < 40; ++i) {
    many.bytes[32768 + 2048 * i] = 7;
    many.text(32768 + 2048 * i + 1, "CD001");
  }
  const std::vector<std::string> blocks = blocks_of(structures_text(iso9660_format, many));
  // The last one allowed starts at 32768 + 31 * 2048 = 96256.
  ASSERT_EQ(blocks.size(), 32U);
  // The last one shown says that the set runs on.
  EXPECT_EQ(blocks[31],
            "@96256 2048 ISO 9660 volume descriptor (type 7)\n"
            " ! no set terminator within the first 32 descriptors\n"
            " 000-000 type: 7 (unknown)\n"
            " 001-005 standard identifier: \"CD001\"\n"
            " 006-006 version: 0\n");
  EXPECT_EQ(blocks[30].find(" ! "), std::string::npos);
  // One byte short of a whole descriptor: the identifier is there, yet nothing may be shown and no
  // read may pass the end.
  disk_image cut(32768 + 2047);
  cut.text(32768 + 1, "CD001");
  EXPECT_EQ(structures_text(iso9660_format, cut), "");
  EXPECT_FALSE(cut.read_outside);
}

}  // namespace
