// The fields of FAT, exFAT and NTFS boot sectors built here byte by byte, every line as
// --fields shows it, and the checks a damaged copy fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "disk/formats/field_decoders.h"
#include "disk/formats/format_probe.h"
#include "support/disk_image.h"

namespace {

// The sector size of the volumes built here. The listing's sector size is a separate value, given
// in each field_context, and some tests set it to 4096 to keep the two apart.
constexpr std::size_t SECTOR = 512;
/// Where ntfs_image's MFT starts (cluster 4 of 4096 bytes), and the size of its records.
constexpr std::size_t MFT = 4 * std::size_t{4096};
// Has to agree with byte 64 of ntfs_image, 0xF6, which is -10 as a signed byte and so means 2^10
// bytes. Record 3 then starts 3072 bytes after the MFT.
constexpr std::size_t RECORD = 1024;

/// Each structure the format's hook finds as lines: its title and place, its failed checks,
/// then its fields.
std::vector<std::string> structures(const filesystem_format& format, disk_image& image,
                                    const field_context& context) {
  const read_bytes read = image.reader();
  partition_bytes disk{read, image.bytes.size()};
  // The head stops at the end of an image shorter than HEAD_BYTES, so a hook must cope with fewer
  // bytes than a whole sector.
  const std::vector<unsigned char> head(
      image.bytes.begin(),
      image.bytes.begin() + static_cast<std::ptrdiff_t>(std::min(image.bytes.size(), HEAD_BYTES)));
  std::vector<structure_fields> found;
  format.structures(disk, head, context, found);
  std::vector<std::string> lines;
  for (const structure_fields& s : found) {
    // The place is counted in bytes from the start of the input, not of the partition. The failed
    // checks come between this line and the fields, which is why the damage tests insert theirs
    // right after the title.
    lines.push_back(s.title + " at " + std::to_string(s.at) + " (" + std::to_string(s.size) + ")");
    std::transform(s.failed_checks.begin(), s.failed_checks.end(), std::back_inserter(lines),
                   [](const std::string& check) { return "! " + check; });
    std::transform(s.fields.begin(), s.fields.end(), std::back_inserter(lines),
                   [](const field_line& f) {
                     // Both numbers are byte offsets within the structure and both count in, so a
                     // field of one byte reads 13-13.
                     return std::to_string(f.first) + "-" + std::to_string(f.last) + " " + f.name +
                            ": " + f.value;
                   });
  }
  // Checked here so that each test that calls this helper also proves that the hook read nothing
  // outside the image, damaged and cut images included.
  EXPECT_FALSE(image.read_outside);
  return lines;
}

void expect_lines(const std::vector<std::string>& got, const std::vector<std::string>& want) {
  EXPECT_EQ(got.size(), want.size());
  // Runs to the longer of the two lists and puts (none) for the missing side, so a lost or extra
  // line shows in place and neither list is read past its end.
  for (std::size_t i = 0; i < std::max(got.size(), want.size()); ++i)
    EXPECT_EQ(i < got.size() ? got[i] : "(none)", i < want.size() ? want[i] : "(none)") << i;
}

}  // namespace

namespace {

/// A FAT32 volume as mkfs.fat makes one of 40 MiB (sectors of 512, clusters of one sector,
/// 32 reserved sectors, two FATs of 630 sectors), cut after its first 16 sectors: the boot
/// sector, FSInfo at 1, the backups at 6 and 7.
disk_image fat32_image() {
  // The image has 16 sectors while its fields claim 81920, so the hook has to work from the fields
  // and cannot expect the data area to be readable.
  disk_image image(16 * SECTOR);
  image.text(0, "\xEB\x58\x90mkfs.fat");
  image.put16(11, 512);
  image.bytes[13] = 1;
  image.put16(14, 32);
  image.bytes[16] = 2;
  image.bytes[21] = 0xF8;
  image.put16(24, 32);
  image.put16(26, 8);
  image.put32(28, 2048);
  image.put32(32, 81920);
  image.put32(36, 630);
  image.put32(44, 2);
  image.put16(48, 1);
  image.put16(50, 6);
  image.bytes[64] = 0x80;
  image.bytes[66] = 0x29;
  image.put32(67, 0x1234ABCD);
  // One text fills two fields: 11 bytes of label at 71 and 8 bytes of type at 82. The padding
  // blanks matter, since a shorter label would shift the type.
  image.text(71, "MYLABEL    FAT32   ");
  image.boot_signature(0);
  image.text(512, "RRaA");
  image.text(512 + 484, "rrAa");
  // 81920 sectors less 32 reserved and 2 * 630 for the FATs leave 80628 clusters of one sector;
  // the root directory takes one of them, which leaves 80627 free.
  image.put32(512 + 488, 80627);
  image.put32(512 + 492, 2);
  image.boot_signature(512);
  // Copies sectors 0 and 1 to 6 and 7. It has to come last, because a field set after it would be
  // missing from the backups.
  std::copy_n(image.bytes.begin(), 1024, image.bytes.begin() + 6 * SECTOR);
  return image;
}

// The title is entry 0 and the fields follow in byte order, so entry 4 is the cluster size and
// entry 18 the root directory cluster. The damage test replaces lines by these positions, so a
// line added here moves them. Sectors of the listing count from 1: FSInfo is 2048 + 1 + 1 = 2050.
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

std::vector<std::string> fsinfo_lines(const std::string& title) {
  return {title,
          "0-3 lead signature: \"RRaA\"",
          "484-487 structure signature: \"rrAa\"",
          "488-491 free clusters: 80627 (0x13af3)",
          "492-495 next free cluster: 2 (0x2)",
          "508-511 trail signature: 00 00 55 aa"};
}

// Keeps the parts in the order given, so the comparison also fixes the order in which the
// structures are found.
std::vector<std::string> joined(const std::vector<std::vector<std::string>>& parts) {
  std::vector<std::string> all;
  for (const std::vector<std::string>& part : parts)
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

}  // namespace

TEST(BootSectorFields, Fat32BootSectorFsinfoAndTheirBackups) {
  disk_image image = fat32_image();
  // The partition starts at byte 1048576, and sector 6 of it at 1048576 + 3072 = 1051648. The
  // backup's lines name the same sectors as the primary's, because its fields count from the start
  // of the volume and not from where the copy lies.
  const field_context at_2048{2048 * SECTOR, 512, 512};
  expect_lines(structures(fat_format, image, at_2048),
               joined({fat32_boot_lines("FAT32 boot sector at 1048576 (512)"),
                       fsinfo_lines("FAT32 FSInfo sector at 1049088 (512)"),
                       fat32_boot_lines("FAT32 boot sector (backup) at 1051648 (512)"),
                       fsinfo_lines("FAT32 FSInfo sector (backup) at 1052160 (512)")}));
}

TEST(BootSectorFields, Fat32DamagedCopiesShownWithTheirFailedChecks) {
  // The damage is done after the image has copied its sectors, so each change reaches one copy
  // only. The backup FSInfo therefore still shows its fields without a failed check.
  disk_image image = fat32_image();
  image.bytes[6 * SECTOR + 21] = 0x12;  // the backup's media byte
  image.bytes[6 * SECTOR + 13] = 3;     // and its cluster size
  image.text(512 + 484, "rraa");        // the primary FSInfo's middle signature
  image.bytes[512 + 511] = 0;           // and its trail
  std::vector<std::string> fsinfo = fsinfo_lines("FAT32 FSInfo sector at 512 (512)");
  // Two failed checks go in after the title and push the fields down by two, hence the 2 + in the
  // positions below.
  fsinfo.insert(fsinfo.begin() + 1, {"! the structure signature is not rrAa",
                                     "! the trail signature is not 00 00 55 aa"});
  fsinfo[2 + 2] = "484-487 structure signature: \"rraa\"";
  fsinfo[2 + 5] = "508-511 trail signature: 00 00 55 00";
  std::vector<std::string> backup = fat32_boot_lines("FAT32 boot sector (backup) at 3072 (512)");
  backup.insert(backup.begin() + 1, {"! the media descriptor is not f0 or f8-ff",
                                     "! sectors per cluster is not a power of two"});
  backup[2 + 4] = "13-13 sectors per cluster: 3 (0x3)";
  backup[2 + 9] = "21-21 media descriptor: 0x12";
  backup[2 + 18] = "44-47 root directory cluster: 2 (0x2)";  // no data area where it is unsound
  // At the start of the input, in sectors of 4096: all of it lies in the listing's sector 1.
  std::vector<std::string> primary = fat32_boot_lines("FAT32 boot sector at 0 (512)");
  // The data area starts at sector 32 + 2 * 630 = 1292 of the volume, which is byte 661504.
  // Divided by 4096 that is 161 and a part, so the listing's sector is 162.
  primary[18] = "44-47 root directory cluster: 2 (0x2), sector 162";
  primary[19] = "48-49 FSInfo sector: 1 (0x1), sector 1";
  primary[20] = "50-51 backup boot sector: 6 (0x6), sector 1";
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
  // The title follows the number of clusters and not the type text, which is FAT16 in all three
  // rows. 20480 sectors less 4, 40 and 32 leave 20404, or 5101 clusters, enough for FAT16, which
  // starts at 4085. With 70 sectors not even the 76 before the data area fit, so the title says
  // just FAT and a check fails. In the labels, zero bytes at the end are dropped while blanks
  // stay.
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
    image.text(43, c.label);
    image.text(54, "FAT16   ");
    image.boot_signature(0);
    std::vector<std::string> want = {c.title};
    std::transform(c.failed.begin(), c.failed.end(), std::back_inserter(want),
                   [](const std::string& check) { return "! " + check; });
    // Only the total and the label differ between the rows. No line names a sector of the listing,
    // so the place of the partition does not show here.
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
  // Overwrites the type text alone. The other fields and the boot signature stay valid, so it is
  // the missing FAT text that makes the hook find nothing.
  disk_image image = fat32_image();
  image.text(82, "NOTFAT");
  EXPECT_TRUE(structures(fat_format, image, field_context{0, 512, 0}).empty());
  // A boot sector cut short names nothing either, and reads nothing past the partition.
  disk_image cut(300);
  cut.text(54, "FAT12");
  EXPECT_TRUE(structures(fat_format, cut, field_context{0, 512, 0}).empty());
}

namespace {

/// An exFAT boot region as mkfs.exfat writes one for 8 MiB (sectors of 512, clusters of 8
/// sectors), its checksum sector, and the backup region at sector 12.
disk_image exfat_image() {
  disk_image image(24 * SECTOR);
  // The literal is split because a hex escape takes in each hex digit that follows: \x90 directly
  // before EXFAT would swallow the E.
  image.text(0,
             "\xEB\x76\x90"
             "EXFAT   ");
  image.put64(64, 2048);
  image.put64(72, 16384);
  image.put32(80, 2048);
  image.put32(84, 16);
  image.put32(88, 4096);
  image.put32(92, 1536);
  image.put32(96, 5);
  image.put32(100, 0xEF2FFD48);
  image.put16(104, 0x0100);
  image.bytes[108] = 9;
  image.bytes[109] = 3;
  image.bytes[110] = 1;
  image.bytes[111] = 0x80;
  image.bytes[112] = 0xFF;
  image.boot_signature(0);
  // The checksum of sectors 0-10, less the volume flags and the percent in use.
  std::uint32_t sum = 0;
  // The sum is rotated right by one bit before each byte is added, so the place of a byte matters
  // as well as its value. The fields above must be complete before this runs. Bytes 106, 107 and
  // 112 are skipped outright, without even a rotation.
  for (std::size_t i = 0; i < 11 * SECTOR; ++i) {
    if (i != 106 && i != 107 && i != 112) sum = (sum >> 1U | sum << 31U) + image.bytes[i];
  }
  // Repeats the sum 128 times to fill sector 11. The copy that follows then takes a finished
  // region of 12 sectors, checksum included.
  for (std::size_t i = 0; i < 512; i += 4) image.put32(11 * SECTOR + i, sum);
  std::copy_n(image.bytes.begin(), 12 * SECTOR, image.bytes.begin() + 12 * SECTOR);
  return image;
}

// Clusters are numbered from 2, so cluster 5 lies (5 - 2) * 8 = 24 sectors into the heap: 2048 +
// 4096 + 24 + 1 gives sector 6169. As with FAT, the damage test replaces lines by their position
// in this list.
std::vector<std::string> exfat_boot_lines(const std::string& title) {
  // The volume starts 2048 sectors into the disk; the root directory is cluster 5.
  return {title,
          "0-2 jump: eb 76 90",
          "3-10 filesystem name: \"EXFAT   \"",
          "11-63 must be zero: all zero",
          "64-71 partition offset: 2048 (0x800)",
          "72-79 volume length (sectors): 16384 (0x4000)",
          "80-83 FAT offset: 2048 (0x800), sector 4097",
          "84-87 FAT length (sectors): 16 (0x10)",
          "88-91 cluster heap offset: 4096 (0x1000), sector 6145",
          "92-95 cluster count: 1536 (0x600)",
          "96-99 root directory cluster: 5 (0x5), sector 6169",
          "100-103 volume serial: EF2F-FD48",
          "104-105 filesystem revision: 1.00",
          "106-107 volume flags: none",
          "108-108 bytes per sector shift: 9 (512 bytes)",
          "109-109 sectors per cluster shift: 3 (8 sectors)",
          "110-110 number of FATs: 1 (0x1)",
          "111-111 drive select: 0x80",
          "112-112 percent in use: 0xff (unknown)",
          "113-119 reserved: 00 00 00 00 00 00 00",
          "510-511 boot signature: 55 aa"};
}

}  // namespace

TEST(BootSectorFields, ExfatBootRegionAndItsBackup) {
  disk_image image = exfat_image();
  const field_context at_2048{2048 * SECTOR, 512, 512};
  // One text serves both regions, since the backup is a byte for byte copy and so has the same
  // sum.
  const std::string checksum = "0-3 boot region checksum: 0x922a4422 (matches)";
  expect_lines(structures(exfat_format, image, at_2048),
               joined({exfat_boot_lines("exFAT boot sector at 1048576 (512)"),
                       {"exFAT boot checksum sector at 1054208 (512)", checksum},
                       exfat_boot_lines("exFAT boot sector (backup) at 1054720 (512)"),
                       {"exFAT boot checksum sector (backup) at 1060352 (512)", checksum}}));
}

TEST(BootSectorFields, ExfatDamagedRegionsNamed) {
  disk_image image = exfat_image();
  // Flags and the percent in use may change without the checksum.
  image.put16(106, 0x0006);
  image.bytes[112] = 42;
  // This byte shows in its own field line and in the checksum, not as a failed check. After it
  // 5608 bytes are summed, 8 more than a multiple of 32, so the added 1 ends up rotated right by 8
  // bits: 0x922a4422 becomes 0x932a4422.
  image.bytes[20] = 1;                    // not zero where it must be
  image.bytes[12 * SECTOR + 110] = 3;     // the backup's FAT count
  image.bytes[12 * SECTOR + 111] = 0x81;  // and its drive: its checksum no longer matches
  // Clears only the last of the 128 copies. The first one, which the field line shows, still holds
  // the old sum, so the sector gets both a failed check and a mismatch.
  image.put32(23 * SECTOR + 508, 0);      // nor is it repeated
  // Moves the expected sectors from a partition at sector 2048 to one at the start of the input,
  // so each number drops by 2048: 6169 becomes 4121.
  const auto at_start = [](std::vector<std::string> lines) {
    lines[6] = "80-83 FAT offset: 2048 (0x800), sector 2049";
    lines[8] = "88-91 cluster heap offset: 4096 (0x1000), sector 4097";
    lines[10] = "96-99 root directory cluster: 5 (0x5), sector 4121";
    return lines;
  };
  std::vector<std::string> primary = at_start(exfat_boot_lines("exFAT boot sector at 0 (512)"));
  primary[3] = "11-63 must be zero: not all zero";
  primary[13] = "106-107 volume flags: dirty, media failure";
  primary[18] = "112-112 percent in use: 42%";
  std::vector<std::string> backup =
      at_start(exfat_boot_lines("exFAT boot sector (backup) at 6144 (512)"));
  backup[16] = "110-110 number of FATs: 3 (0x3)";
  backup[17] = "111-111 drive select: 0x81";
  // Inserted after the replacements above, which count positions in the list without failed
  // checks.
  backup.insert(backup.begin() + 1, "! the number of FATs is not 1 or 2");
  expect_lines(
      structures(exfat_format, image, field_context{0, 512, 0}),
      joined({primary,
              {"exFAT boot checksum sector at 5632 (512)",
               "0-3 boot region checksum: 0x922a4422 (does not match: computed 0x932a4422)"},
              backup,
              {"exFAT boot checksum sector (backup) at 11776 (512)",
               "! the checksum is not repeated through the sector",
               "0-3 boot region checksum: 0x922a4422 (does not match: computed 0x922e4422)"}}));
}

namespace {

/// An NTFS volume of 255 sectors as mkntfs lays one out (clusters of 8 sectors, records of
/// 1 KiB, the MFT at cluster 4, its mirror at 16), in a partition of 256 sectors whose last
/// holds the backup boot sector.
disk_image ntfs_image() {
  disk_image image(256 * SECTOR);
  image.text(0, "\xEB\x52\x90NTFS    ");
  image.put16(11, 512);
  image.bytes[13] = 8;
  image.bytes[21] = 0xF8;
  image.put16(24, 63);
  image.put16(26, 255);
  image.put32(28, 2048);
  image.bytes[36] = 0x80;
  image.bytes[38] = 0x80;
  image.put64(40, 255);
  image.put64(48, 4);
  image.put64(56, 16);
  // A negative count means a power of two in bytes, here 2^10 for -10, whatever the cluster size.
  // The positive 1 at byte 68 counts clusters instead, so it does depend on the cluster size.
  image.bytes[64] = 0xF6;
  image.bytes[68] = 1;
  image.put64(72, 0x5FE873E060A3ABD2);
  image.boot_signature(0);
  image.text(MFT, "FILE");
  image.text(MFT + 3 * RECORD, "FILE");
  // Only the boot sector is copied, to the sector after the 255 that the volume counts. Both
  // copies therefore point to the same MFT.
  std::copy_n(image.bytes.begin(), 512, image.bytes.begin() + 255 * SECTOR);
  return image;
}

// Cluster 4 starts 4 * 8 = 32 sectors into the volume, so the listing's sector is 2048 + 32 + 1 =
// 2081; the mirror gives 2048 + 128 + 1 = 2177.
std::vector<std::string> ntfs_boot_lines(const std::string& title) {
  return {
      title, "0-2 jump: eb 52 90", "3-10 OEM ID: \"NTFS    \"",
      "11-12 bytes per sector: 512 (0x200)", "13-13 sectors per cluster: 8 (0x8)",
      "14-15 reserved sectors: 0", "16-16 number of FATs: 0", "17-18 root directory entries: 0",
      "19-20 total sectors (16-bit): 0", "21-21 media descriptor: 0xf8", "22-23 sectors per FAT: 0",
      "24-25 sectors per track: 63 (0x3f)", "26-27 heads: 255 (0xff)",
      "28-31 hidden sectors: 2048 (0x800)", "32-35 total sectors (32-bit): 0",
      "36-36 drive number: 0x80", "37-37 reserved: 0x00", "38-38 extended boot signature: 0x80",
      "39-39 reserved: 0x00", "40-47 total sectors: 255 (0xff)",
      // Clusters of 4096 bytes, the partition 2048 sectors into the disk.
      "48-55 MFT cluster: 4 (0x4), sector 2081", "56-63 MFT mirror cluster: 16 (0x10), sector 2177",
      "64-64 clusters per MFT record: -10 (0xf6): 1024 bytes", "65-67 reserved: 00 00 00",
      "68-68 clusters per index record: 1 (0x01): 4096 bytes", "69-71 reserved: 00 00 00",
      "72-79 volume serial: 5FE873E060A3ABD2", "80-83 checksum: 0x00000000",
      "510-511 boot signature: 55 aa"};
}

}  // namespace

TEST(BootSectorFields, NtfsBootSectorAndItsBackupInTheLastSector) {
  disk_image image = ntfs_image();
  const field_context at_2048{2048 * SECTOR, 512, 512};
  expect_lines(structures(ntfs_format, image, at_2048),
               joined({ntfs_boot_lines("NTFS boot sector at 1048576 (512)"),
                       ntfs_boot_lines("NTFS boot sector (backup) at 1179136 (512)")}));
}

TEST(BootSectorFields, NtfsDamagedCopiesNamed) {
  struct damage_case {
    std::size_t at;
    unsigned char value;
    // Position in ntfs_boot_lines of the field line that changes. 0 is the title's place and means
    // that no field line changes, as when the damage is in the MFT.
    std::size_t line;
    std::string shown, check;
  };
  // 0xF4 is -12, so a cluster has 2^12 = 4096 sectors and cluster 4 would start at sector 16384 of
  // a volume of 255. 0x30 is 48 clusters of 4096 bytes, or 196608 bytes for one record.
  const damage_case cases[] = {
      {13, 3, 4, "13-13 sectors per cluster: 3 (0x3)",
       "sectors per cluster is not a count NTFS has"},
      {13, 0xF4, 4, "13-13 sectors per cluster: 244 (0xf4): 4096 sectors",
       "the MFT or its mirror lies past the volume's end"},
      {16, 2, 6, "16-16 number of FATs: 2 (0x2)", "a field that NTFS leaves unused is not 0"},
      {64, 0x30, 22, "64-64 clusters per MFT record: 48 (0x30): 196608 bytes",
       "the MFT record size is not one NTFS has"},
      {MFT, 'f', 0, "", "MFT record 0 is not a FILE record"},
      {MFT + 3 * RECORD, 'f', 0, "", "MFT record 3 is not a FILE record"},
  };
  for (const damage_case& c : cases) {
    disk_image image = ntfs_image();
    image.bytes[c.at] = c.value;
    std::vector<std::string> primary = ntfs_boot_lines("NTFS boot sector at 0 (512)");
    primary[20] = "48-55 MFT cluster: 4 (0x4), sector 5";
    primary[21] = "56-63 MFT mirror cluster: 16 (0x10), sector 17";
    if (c.line != 0) primary[c.line] = c.shown;
    // A cluster of 3 sectors is refused, so no place or size can be worked out and those lines end
    // after the number. With 0xF4 a cluster has 2097152 bytes: cluster 4 starts at byte 8388608,
    // which is sector 2049 in sectors of 4096. The record size keeps its line, as it is given in
    // bytes.
    if (c.at == 13) {
      // The cluster size places the MFT and sizes the index records.
      primary[20] =
          c.value == 3 ? "48-55 MFT cluster: 4 (0x4)" : "48-55 MFT cluster: 4 (0x4), sector 2049";
      primary[21] = c.value == 3 ? "56-63 MFT mirror cluster: 16 (0x10)"
                                 : "56-63 MFT mirror cluster: 16 (0x10), sector 8193";
      primary[24] = c.value == 3 ? "68-68 clusters per index record: 1 (0x01)"
                                 : "68-68 clusters per index record: 1 (0x01): 2097152 bytes";
    }
    primary.insert(primary.begin() + 1, "! " + c.check);
    std::vector<std::string> backup = ntfs_boot_lines("NTFS boot sector (backup) at 130560 (512)");
    backup[20] = "48-55 MFT cluster: 4 (0x4), sector 5";
    backup[21] = "56-63 MFT mirror cluster: 16 (0x10), sector 17";
    // Damage in the boot sector reaches the primary alone, but a broken MFT record is reported
    // under both copies, because the backup's fields lead to the same record.
    if (c.at >= 4096) backup.insert(backup.begin() + 1, "! " + c.check);
    // In sectors of 4096, the listing's sector of the MFT's cluster.
    SCOPED_TRACE(c.check);
    expect_lines(structures(ntfs_format, image, field_context{0, 4096, 0}),
                 joined({primary, backup}));
  }
}

TEST(BootSectorFields, SectorsOfAVolumeBesideTheListingsSector) {
  struct place_case {
    std::uint64_t n, unit, partition_at;
    std::uint32_t listing;
    std::string text;
  };
  // The place is partition_at + n * unit, divided by the listing's sector size, plus 1. For the
  // second row 1048576 + 3072 is 1051648, and 1051648 / 4096 is 256 and a part, so sector 257. A
  // listing size of 0 leaves the sector out, which also avoids dividing by it. The last two rows
  // overflow 64 bits, one in the product and one in the sum, and a wrapped result would name a
  // wrong sector.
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
  // Numbers are little-endian, so the two bytes 34 56 at offset 1 read as 0x5634. Four bytes from
  // offset 1 end exactly at the last byte and are read; four from offset 2 would need a sixth
  // byte, and the result is 0 rather than a number made of the bytes that exist.
  const std::vector<unsigned char> bytes = {0x12, 0x34, 0x56, 0x78, 0x9A};
  EXPECT_EQ(number_at(bytes, field_spec{1, 2, "", decimal_field}), 0x5634U);
  EXPECT_EQ(number_at(bytes, field_spec{1, 4, "", decimal_field}), 0x9A785634U);
  EXPECT_EQ(number_at(bytes, field_spec{2, 4, "", decimal_field}), 0U);  // past the end
  EXPECT_EQ(number_at(bytes, field_spec{9, 1, "", decimal_field}), 0U);
}
