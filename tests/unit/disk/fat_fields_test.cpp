// The fields of FAT12, FAT16 and FAT32 boot sectors and FSInfo sectors built here byte by byte,
// every line as --fields shows it, and the checks a damaged copy fails; the shared decoders of
// a volume's places.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "disk/formats/field_decoders.h"
#include "disk/formats/format_probe.h"
#include "support/disk_image.h"
#include "support/structure_lines.h"

namespace {

/// A FAT32 volume as mkfs.fat makes one of 40 MiB (sectors of 512, clusters of one sector,
/// 32 reserved sectors, two FATs of 630 sectors), cut after its first 16 sectors: the boot
/// sector, FSInfo at 1, the backups at 6 and 7.
disk_image fat32_image() {
  // Sixteen sectors are enough, as the structures listed lie among the reserved ones; the numbers
  // below still describe the whole volume.
  disk_image image(16 * SECTOR);
  image.text(0, "\xEB\x58\x90mkfs.fat");
  image.put16(11, 512);
  image.bytes[13] = 1;
  image.put16(14, 32);
  image.bytes[16] = 2;
  image.bytes[21] = 0xF8;
  image.put16(24, 32);
  image.put16(26, 8);
  // Shown as it is and not used to place anything: the sector numbers come from the field_context,
  // so a test may put the same image at 0.
  image.put32(28, 2048);
  // 81920 * 512 bytes is 40 MiB. The 16-bit total at 19 stays 0, which leaves the count to this
  // field.
  image.put32(32, 81920);
  // The data area starts at sector 32 + 2 * 630 = 1292 and leaves 81920 - 1292 = 80628 clusters of
  // one sector.
  image.put32(36, 630);
  image.put32(44, 2);
  image.put16(48, 1);
  image.put16(50, 6);
  image.bytes[64] = 0x80;
  image.bytes[66] = 0x29;
  image.put32(67, 0x1234ABCD);
  // One text fills two neighbouring fields: the label's 11 bytes from 71 and the type's 8 from 82,
  // so the padding spaces count.
  image.text(71, "MYLABEL    FAT32   ");
  image.boot_signature(0);
  image.text(512, "RRaA");
  image.text(512 + 484, "rrAa");
  // The 80628 clusters less the one that holds the root directory.
  image.put32(512 + 488, 80627);
  image.put32(512 + 492, 2);
  image.boot_signature(512);
  // Has to come last: it copies the finished sectors 0 and 1 to 6 and 7. A field a test changes on
  // the returned image therefore differs in that one copy only.
  std::copy_n(image.bytes.begin(), 1024, image.bytes.begin() + 6 * SECTOR);
  return image;
}

// Tests replace lines by index: 0 is the title, 4 the cluster size, 9 the media byte, 18 to 20 the
// root directory, FSInfo and backup places. Those three assume a partition at sector 2048 and a
// listing in sectors of 512 that counts from 1, so FSInfo's sector 1 is 2048 + 1 + 1 = 2050.
std::vector<std::string> fat32_boot_lines(const std::string& title) {
  return {title, "0-2 jump: eb 58 90", "3-10 OEM name: \"mkfs.fat\"",
          "11-12 bytes per sector: 512 (0x200)", "13-13 sectors per cluster: 1 (0x1)",
          "14-15 reserved sectors: 32 (0x20)", "16-16 number of FATs: 2 (0x2)",
          "17-18 root directory entries: 0", "19-20 total sectors (16-bit): 0",
          "21-21 media descriptor: 0xf8", "22-23 sectors per FAT (16-bit): 0",
          "24-25 sectors per track: 32 (0x20)", "26-27 heads: 8 (0x8)",
          "28-31 hidden sectors: 2048 (0x800)", "32-35 total sectors (32-bit): 81920 (0x14000)",
          "36-39 sectors per FAT (32-bit): 630 (0x276)", "40-41 FAT flags: 0x0000 (FATs mirrored)",
          "42-43 version: 0.0",
          // The data area starts after 32 + 2 * 630 sectors, 2048 sectors into the disk.
          "44-47 root directory cluster: 2 (0x2), sector 3341",
          "48-49 FSInfo sector: 1 (0x1), sector 2050",
          "50-51 backup boot sector: 6 (0x6), sector 2055",
          "52-63 reserved: 00 00 00 00 00 00 00 00 00 00 00 00", "64-64 drive number: 0x80",
          "65-65 reserved: 0x00", "66-66 extended boot signature: 0x29",
          "67-70 volume serial: 1234-ABCD", "71-81 volume label: \"MYLABEL    \"",
          "82-89 filesystem type: \"FAT32   \"", "510-511 boot signature: 55 aa"};
}

// Index 0 is the title, 2 the structure signature and 5 the trail, which is four bytes long and so
// takes in the two before 55 aa.
std::vector<std::string> fsinfo_lines(const std::string& title) {
  return {title,
          "0-3 lead signature: \"RRaA\"",
          "484-487 structure signature: \"rrAa\"",
          "488-491 free clusters: 80627 (0x13af3)",
          "492-495 next free cluster: 2 (0x2)",
          "508-511 trail signature: 00 00 55 aa"};
}

}  // namespace

TEST(BootSectorFields, Fat32BootSectorFsinfoAndTheirBackups) {
  disk_image image = fat32_image();
  // The partition's start in bytes, 1048576, then the listing's sector size and the table's. The
  // backup in sector 6 is thus expected at 1048576 + 6 * 512 = 1051648.
  const field_context at_2048{2048 * SECTOR, 512, 512};
  // The primary's FSInfo comes before the backup, and each boot sector is followed by its own
  // FSInfo.
  expect_lines(structures(fat_format, image, at_2048),
               joined({fat32_boot_lines("FAT32 boot sector at 1048576 (512)"),
                       fsinfo_lines("FAT32 FSInfo sector at 1049088 (512)"),
                       fat32_boot_lines("FAT32 boot sector (backup) at 1051648 (512)"),
                       fsinfo_lines("FAT32 FSInfo sector (backup) at 1052160 (512)")}));
}

TEST(BootSectorFields, Fat32DamagedCopiesShownWithTheirFailedChecks) {
  disk_image image = fat32_image();
  image.bytes[6 * SECTOR + 21] = 0x12;  // the backup's media byte
  image.bytes[6 * SECTOR + 13] = 3;     // and its cluster size
  image.text(512 + 484, "rraa");        // the primary FSInfo's middle signature
  image.bytes[512 + 511] = 0;           // and its trail
  std::vector<std::string> fsinfo = fsinfo_lines("FAT32 FSInfo sector at 512 (512)");
  // The failed checks stand between the title and the fields, so a field's index grows by two; the
  // sums 2 + n below keep the plain index readable.
  fsinfo.insert(fsinfo.begin() + 1, {"! the structure signature is not rrAa",
                                     "! the trail signature is not 00 00 55 aa"});
  fsinfo[2 + 2] = "484-487 structure signature: \"rraa\"";
  fsinfo[2 + 5] = "508-511 trail signature: 00 00 55 00";
  std::vector<std::string> backup = fat32_boot_lines("FAT32 boot sector (backup) at 3072 (512)");
  // The checks come in their own order, not by offset: the media byte at 21 is named before the
  // cluster size at 13.
  backup.insert(backup.begin() + 1, {"! the media descriptor is not f0 or f8-ff",
                                     "! sectors per cluster is not a power of two"});
  backup[2 + 4] = "13-13 sectors per cluster: 3 (0x3)";
  backup[2 + 9] = "21-21 media descriptor: 0x12";
  backup[2 + 18] = "44-47 root directory cluster: 2 (0x2)";  // no data area where it is unsound
  // At the start of the input, in sectors of 4096: all of it lies in the listing's sector 1.
  std::vector<std::string> primary = fat32_boot_lines("FAT32 boot sector at 0 (512)");
  // Sector 1292 starts at byte 661504, which is 161 whole sectors of 4096 and a half, so it lies
  // in the 162nd.
  primary[18] = "44-47 root directory cluster: 2 (0x2), sector 162";
  primary[19] = "48-49 FSInfo sector: 1 (0x1), sector 1";
  primary[20] = "50-51 backup boot sector: 6 (0x6), sector 1";
  // The backup's fields count from the partition's start just as the primary's do, not from the
  // backup itself, so the lines are the same.
  backup[2 + 19] = primary[19];
  backup[2 + 20] = primary[20];
  expect_lines(structures(fat_format, image, field_context{0, 4096, 0}),
               joined({primary, fsinfo, backup,
                       fsinfo_lines("FAT32 FSInfo sector (backup) at 3584 (512)")}));
}

TEST(BootSectorFields, Fat12And16ByTheirClusterCounts) {
  struct fat_case {
    std::uint16_t total;
    std::string title, total_line, label, label_line;
    std::vector<std::string> failed;
  };
  // The FATs and root directory take 4 + 2 * 20 + 512 * 32 / 512 = 76 sectors. 20480 leaves 20404
  // / 4 = 5101 clusters, and FAT16 begins at 4085. A total of 70 is below 76, so there is no
  // cluster count and the title names plain FAT.
  const fat_case cases[] = {
      {20480,
       "FAT16 boot sector at 0 (512)",
       "19-20 total sectors (16-bit): 20480 (0x5000)",
       "NO NAME    ",
       "43-53 volume label: \"NO NAME    \"",
       {}},
      // (4000 - 4 reserved - 2 * 20 - 32 root sectors) / 4 is 981 clusters; a label that would
      // drive a terminal is shown harmless.
      {4000,
       "FAT12 boot sector at 0 (512)",
       "19-20 total sectors (16-bit): 4000 (0xfa0)",
       "\x1b[2J\"\\\x85    ",
       "43-53 volume label: \"?[2J\\\"\\\\?    \"",
       {}},
      {70,
       "FAT boot sector at 0 (512)",
       "19-20 total sectors (16-bit): 70 (0x46)",
       "X",
       "43-53 volume label: \"X\"",
       {"the total sectors are fewer than the FATs and root directory take"}},
  };
  for (const fat_case& c : cases) {
    disk_image image(4096);
    image.text(0, "\xEB\x3C\x90mkfs.fat");
    image.put16(11, 512);
    image.bytes[13] = 4;
    image.put16(14, 4);
    image.bytes[16] = 2;
    image.put16(17, 512);
    image.put16(19, c.total);
    image.bytes[21] = 0xF8;
    image.put16(22, 20);
    image.put16(24, 32);
    image.put16(26, 8);
    image.bytes[36] = 0x80;
    image.bytes[38] = 0x29;
    image.put32(39, 0xDEADBEEF);
    // The one-letter label leaves NULs behind it, and its line ends at the first of them; the
    // other labels fill their 11 bytes and keep their spaces.
    image.text(43, c.label);
    // The same string in each case, the FAT12 one included, so the title has to come from the
    // cluster count.
    image.text(54, "FAT16   ");
    image.boot_signature(0);
    // The order expected is the title, the failed checks marked "! ", then the fields, which are
    // listed even when a check fails.
    std::vector<std::string> want = {c.title};
    std::transform(c.failed.begin(), c.failed.end(), std::back_inserter(want),
                   [](const std::string& check) { return "! " + check; });
    const std::vector<std::string> fields = {
        "0-2 jump: eb 3c 90",
        "3-10 OEM name: \"mkfs.fat\"",
        "11-12 bytes per sector: 512 (0x200)",
        "13-13 sectors per cluster: 4 (0x4)",
        "14-15 reserved sectors: 4 (0x4)",
        "16-16 number of FATs: 2 (0x2)",
        "17-18 root directory entries: 512 (0x200)",
        c.total_line,
        "21-21 media descriptor: 0xf8",
        "22-23 sectors per FAT (16-bit): 20 (0x14)",
        "24-25 sectors per track: 32 (0x20)",
        "26-27 heads: 8 (0x8)",
        "28-31 hidden sectors: 0",
        "32-35 total sectors (32-bit): 0",
        "36-36 drive number: 0x80",
        "37-37 reserved: 0x00",
        "38-38 extended boot signature: 0x29",
        "39-42 volume serial: DEAD-BEEF",
        c.label_line,
        "54-61 filesystem type: \"FAT16   \"",
        "510-511 boot signature: 55 aa",
    };
    want.insert(want.end(), fields.begin(), fields.end());
    expect_lines(structures(fat_format, image, field_context{0, 512, 0}), want);
  }
}

TEST(BootSectorFields, NothingWithoutTheFatTypeString) {
  disk_image image = fat32_image();
  // The signature and the numbers stay sound; losing the type string is enough for nothing to be
  // listed, the backup included.
  image.text(82, "NOTFAT");
  EXPECT_TRUE(structures(fat_format, image, field_context{0, 512, 0}).empty());
  // A boot sector cut short names nothing either, and reads nothing past the partition.
  disk_image cut(300);
  // The type string fits in the 300 bytes, but the 512-byte sector it belongs to does not.
  cut.text(54, "FAT12");
  EXPECT_TRUE(structures(fat_format, cut, field_context{0, 512, 0}).empty());
}

TEST(BootSectorFields, SectorsOfAVolumeBesideTheListingsSector) {
  struct place_case {
    // Number n counts units of `unit` bytes from partition_at, a byte offset in the input.
    std::uint64_t n, unit, partition_at;
    std::uint32_t listing;
    std::string text;
  };
  // The sector is (partition_at + n * unit) / listing + 1, rounded down before the 1 is added.
  // Sector 6 lies at byte 1051648: 2054 sectors of 512 precede it, giving 2055, and 256 whole ones
  // of 4096, giving 257. The last two cases overflow in the product and in the sum, and each keeps
  // its number without a sector.
  const place_case cases[] = {
      {6, 512, 2048 * SECTOR, 512, "6 (0x6), sector 2055"},
      {6, 512, 2048 * SECTOR, 4096, "6 (0x6), sector 257"},
      {0, 4096, 0, 512, "0, sector 1"},
      {1, 512, 0, 0, "1 (0x1)"},  // no listing's sector to name
      // Past 2^64 bytes, no sector of the input is named.
      {UINT64_MAX / 2, 4, 0, 512, "9223372036854775807 (0x7fffffffffffffff)"},
      {1, 512, UINT64_MAX - 100, 512, "1 (0x1)"},
  };
  for (const place_case& c : cases) {
    EXPECT_EQ(place_text(c.n, c.unit, field_context{c.partition_at, c.listing, 0}), c.text)
        << c.text;
  }
}

TEST(BootSectorFields, NumbersReadAtTheTablesPlaces) {
  const std::vector<unsigned char> bytes = {0x12, 0x34, 0x56, 0x78, 0x9A};
  // Offset 1, two bytes: 34 56, low byte first, is 0x5634.
  EXPECT_EQ(number_at(bytes, field_spec{1, 2, "", decimal_field}), 0x5634U);
  // Ends exactly on the last of the five bytes, so it is still read whole.
  EXPECT_EQ(number_at(bytes, field_spec{1, 4, "", decimal_field}), 0x9A785634U);
  // Bytes 2 to 5 are asked for and byte 5 is not there: the answer is 0, not a number made of the
  // three that are.
  EXPECT_EQ(number_at(bytes, field_spec{2, 4, "", decimal_field}), 0U);  // past the end
  EXPECT_EQ(number_at(bytes, field_spec{9, 1, "", decimal_field}), 0U);
}

TEST(BootSectorFields, Fat32CopiesThatCannotBeReadNamedSo) {
  const field_context at_2048{2048 * SECTOR, 512, 512};
  const std::vector<std::string> boot = fat32_boot_lines("FAT32 boot sector at 1048576 (512)");
  const std::vector<std::string> fsinfo = fsinfo_lines("FAT32 FSInfo sector at 1049088 (512)");
  const std::vector<std::string> backup =
      fat32_boot_lines("FAT32 boot sector (backup) at 1051648 (512)");
  const std::vector<std::string> backup_fsinfo =
      fsinfo_lines("FAT32 FSInfo sector (backup) at 1052160 (512)");
  const std::string unread = "! it could not be read";
  struct unread_case {
    std::size_t failing;
    std::vector<std::string> lines;
  };
  // A sector that fails keeps its title, followed by the one line saying so, and the sectors that
  // can be read are still listed in full. The last case fails on the final byte of its sector,
  // which is enough to lose all of it.
  const unread_case cases[] = {
      {SECTOR + 100, joined({boot, {fsinfo[0], unread}, backup, backup_fsinfo})},
      // The backup unread, its FSInfo's place is not known.
      {6 * SECTOR + 11, joined({boot, fsinfo, {backup[0], unread}})},
      {7 * SECTOR + 511, joined({boot, fsinfo, backup, {backup_fsinfo[0], unread}})},
  };
  for (const unread_case& c : cases) {
    disk_image image = fat32_image();
    // Set on a fresh image for each case, so one failure does not carry over to the next.
    image.failing_offset = c.failing;
    SCOPED_TRACE(c.failing);
    expect_lines(structures(fat_format, image, at_2048), c.lines);
  }
}

TEST(BootSectorFields, Fat32PlacesOutsideTheReservedSectorsOrTheDisk) {
  const field_context at_2048{2048 * SECTOR, 512, 512};
  const std::vector<std::string> fsinfo = fsinfo_lines("FAT32 FSInfo sector at 1049088 (512)");
  const std::vector<std::string> backup =
      fat32_boot_lines("FAT32 boot sector (backup) at 1051648 (512)");
  const std::vector<std::string> backup_fsinfo =
      fsinfo_lines("FAT32 FSInfo sector (backup) at 1052160 (512)");
  // An empty string keeps the usual line; 19 and 20 are the indexes of the FSInfo and backup
  // places.
  const auto boot = [](const std::string& fsinfo_line, const std::string& backup_line) {
    std::vector<std::string> lines = fat32_boot_lines("FAT32 boot sector at 1048576 (512)");
    if (!fsinfo_line.empty()) lines[19] = fsinfo_line;
    if (!backup_line.empty()) lines[20] = backup_line;
    return lines;
  };
  std::vector<std::string> backup_cut = backup;
  // Seven sectors hold the backup at 6 but not its FSInfo at 6 + 1 = 7. The remark is about that
  // copy: sector 1, which the field names, is on the disk.
  backup_cut[19] += " (past the end of the disk)";
  struct place_case {
    std::uint16_t fsinfo, backup;  ///< the primary's fields; the backup's copy names 1 and 6
    std::size_t disk_sectors;
    std::vector<std::string> lines;
  };
  // Reserved sectors are 0 to 31, so 32 is the first that is not followed and 31 the last that may
  // be. In the second case the backup's FSInfo is still listed, since the backup's own fields lead
  // to it. A disk of 6 sectors ends just before the backup, one of 7 just after it.
  const place_case cases[] = {
      // Past the 32 reserved sectors: a FAT's or a file's sectors, not followed.
      {0xFFFE, 0xFFFD, 16,
       boot("48-49 FSInfo sector: 65534 (0xfffe), sector 67583 (outside the reserved sectors: "
            "not followed)",
            "50-51 backup boot sector: 65533 (0xfffd), sector 67582 (outside the reserved "
            "sectors: not followed)")},
      {32, 6, 16,
       joined({boot("48-49 FSInfo sector: 32 (0x20), sector 2081 (outside the reserved sectors: "
                    "not followed)",
                    ""),
               backup, backup_fsinfo})},
      // Inside them but past the disk's end: no sector to list, the field says so.
      {1, 31, 16,
       joined({boot("",
                    "50-51 backup boot sector: 31 (0x1f), sector 2080 (past the end of the "
                    "disk)"),
               fsinfo})},
      {1, 6, 6,
       joined({boot("",
                    "50-51 backup boot sector: 6 (0x6), sector 2055 (past the end of the "
                    "disk)"),
               fsinfo})},
      {1, 6, 7, joined({boot("", ""), fsinfo, backup_cut})},
  };
  for (const place_case& c : cases) {
    disk_image image = fat32_image();
    // These change the primary only, as the backup was copied when the image was built.
    image.put16(48, c.fsinfo);
    image.put16(50, c.backup);
    // Cuts the disk's end away while the boot sector goes on claiming 81920 sectors.
    image.bytes.resize(c.disk_sectors * SECTOR);
    SCOPED_TRACE(std::to_string(c.fsinfo) + " " + std::to_string(c.backup));
    expect_lines(structures(fat_format, image, at_2048), c.lines);
    // A place past the end must be found out by comparing numbers, not by trying to read it.
    EXPECT_FALSE(image.read_outside);
  }
}
