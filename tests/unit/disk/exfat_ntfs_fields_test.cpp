// The fields of exFAT boot regions and NTFS boot sectors built here byte by byte, every line as
// --fields shows it, and the checks a damaged copy fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "disk/formats/format_probe.h"
#include "support/disk_image.h"
#include "support/structure_lines.h"

namespace {

/// Where ntfs_image's MFT starts (cluster 4 of 4096 bytes), and the size of its records.
constexpr std::size_t MFT = 4 * std::size_t{4096};
// Must agree with byte 64 of the NTFS boot sector: 0xF6 is -10 as a signed byte, and a negative
// count means 2^10 = 1024 bytes.
constexpr std::size_t RECORD = 1024;

}  // namespace

namespace {

/// An exFAT boot region as mkfs.exfat writes one for 8 MiB (sectors of 512, clusters of 8
/// sectors), its checksum sector, and the backup region at sector 12.
disk_image exfat_image() {
  // Holds just the two boot regions of 12 sectors each, though the fields below describe a volume
  // of 16384 sectors.
  disk_image image(24 * SECTOR);
  // The literal is split because a hex escape takes in every hex digit that follows: joined up,
  // the E of EXFAT would become part of \x90.
  image.text(0,
             "\xEB\x76\x90"
             "EXFAT   ");
  image.put64(64, 2048);
  image.put64(72, 16384);
  image.put32(80, 2048);
  image.put32(84, 16);
  image.put32(88, 4096);
  // Follows from the fields above: (16384 - 4096) sectors of heap / 8 sectors per cluster = 1536
  // clusters.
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
  for (std::size_t i = 0; i < 11 * SECTOR; ++i) {
    // Rotates the running sum right by one bit, then adds the byte, wrapping at 32 bits. The zero
    // bytes of sectors 1 to 10 still count, since each one turns the sum.
    if (i != 106 && i != 107 && i != 112) sum = (sum >> 1U | sum << 31U) + image.bytes[i];
  }
  for (std::size_t i = 0; i < 512; i += 4) image.put32(11 * SECTOR + i, sum);
  // Comes last so that the backup takes in the finished boot sector and its checksum sector.
  std::copy_n(image.bytes.begin(), 12 * SECTOR, image.bytes.begin() + 12 * SECTOR);
  return image;
}

// The title is element 0 and the fields follow in disk order; the damage tests overwrite lines by
// index, so a line added or moved here shifts their edits. Listed sectors count from 1 and include
// the partition's start: root cluster 5 is 2048 + 4096 + (5 - 2) * 8 + 1 = 6169, as clusters are
// numbered from 2.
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
  // This value is fixed by the bytes exfat_image writes, so a change to any summed byte there
  // needs a new value here and in the tests below.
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
  // This byte is summed, so the primary's checksum fails too. The added 1 is rotated right 5608
  // more times, which is 8 places modulo 32, and lands in bit 24: 0x922a4422 becomes 0x932a4422.
  image.bytes[20] = 1;                    // not zero where it must be
  image.bytes[12 * SECTOR + 110] = 3;     // the backup's FAT count
  // Each of these two edits ends up adding 0x20000 to the sum, so the backup's computed value is
  // 0x922e4422, 0x40000 above the stored one.
  image.bytes[12 * SECTOR + 111] = 0x81;  // and its drive: its checksum no longer matches
  // Clears only the last of the 128 copies of the sum. The first is intact, so the listing still
  // shows 0x922a4422 as the stored value.
  image.put32(23 * SECTOR + 508, 0);      // nor is it repeated
  // With the volume at byte 0 the listed sectors drop by 2048, for example 4097 to 2049; the
  // partition offset field itself keeps its value.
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
  // Has to follow the edits by index, because the inserted line moves every field down by one.
  backup.insert(backup.begin() + 1, "! the number of FATs is not 1 or 2");
  expect_lines(
      structures(exfat_format, image, field_context{0, 512, 0}),
      joined(
          {primary,
           {"exFAT boot checksum sector at 5632 (512)", "! the boot region checksum does not match",
            "0-3 boot region checksum: 0x922a4422 (does not match: computed 0x932a4422)"},
           backup,
           {"exFAT boot checksum sector (backup) at 11776 (512)",
            "! the boot region checksum does not match",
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
  // With clusters of 4096 bytes this is byte 16384, the same place as MFT, and the two must change
  // together. The listing gives 2048 + 4 * 8 + 1 = sector 2081.
  image.put64(48, 4);
  image.put64(56, 16);
  image.bytes[64] = 0xF6;
  image.bytes[68] = 1;
  image.put64(72, 0x5FE873E060A3ABD2);
  image.boot_signature(0);
  // Records 0 and 3 carry the mark because the checks look at both; NtfsDamagedCopiesNamed spoils
  // each in turn.
  image.text(MFT, "FILE");
  image.text(MFT + 3 * RECORD, "FILE");
  // Copied once the boot sector is complete. Sector 255 is the partition's last and lies just past
  // the 255 sectors the volume claims.
  std::copy_n(image.bytes.begin(), 512, image.bytes.begin() + 255 * SECTOR);
  return image;
}

// As with exfat_boot_lines, callers replace lines by index: 4 is sectors per cluster, 20 and 21
// the MFT and its mirror, 22 and 24 the record sizes.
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
    // Index of the field line that the damage changes, or 0 when none does; 0 is the title, so it
    // cannot be mistaken for a field.
    std::size_t line;
    std::string shown, check;
  };
  // Each damage is expected to fail one check. 0xF4 is read as -12, so 2^12 = 4096 sectors per
  // cluster or 2 MiB, which puts cluster 4 at sector 16384 of a 255-sector volume.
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
    // Byte 16384 / 4096 = 4, listed from 1 as sector 5; the mirror at byte 65536 becomes sector 17
    // in the same way.
    primary[20] = "48-55 MFT cluster: 4 (0x4), sector 5";
    primary[21] = "56-63 MFT mirror cluster: 16 (0x10), sector 17";
    if (c.line != 0) primary[c.line] = c.shown;
    // A count of 3 gives no usable cluster size, so the lines that depend on it lose their sector
    // or byte figure. With 2 MiB clusters, the MFT is at 4 * 512 + 1 = sector 2049.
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
    // Damage in the boot sector touches the primary alone, as the backup has its own bytes. Both
    // copies point to the same MFT, so a spoiled record, at byte 16384 or 19456, is reported under
    // each.
    if (c.at >= 4096) backup.insert(backup.begin() + 1, "! " + c.check);
    // In sectors of 4096, the listing's sector of the MFT's cluster.
    SCOPED_TRACE(c.check);
    expect_lines(structures(ntfs_format, image, field_context{0, 4096, 0}),
                 joined({primary, backup}));
  }
}

TEST(BootSectorFields, ExfatAndNtfsCopiesThatCannotBeReadNamedSo) {
  const field_context at_2048{2048 * SECTOR, 512, 512};
  const std::string unread = "! it could not be read";
  const std::vector<std::string> boot = exfat_boot_lines("exFAT boot sector at 1048576 (512)");
  const std::vector<std::string> checksum = {"exFAT boot checksum sector at 1054208 (512)",
                                             "0-3 boot region checksum: 0x922a4422 (matches)"};
  const std::vector<std::string> backup =
      exfat_boot_lines("exFAT boot sector (backup) at 1054720 (512)");
  const std::vector<std::string> backup_checksum = {
      "exFAT boot checksum sector (backup) at 1060352 (512)",
      "0-3 boot region checksum: 0x922a4422 (matches)"};
  struct unread_case {
    std::size_t failing;
    std::vector<std::string> lines;
  };
  // An unread sector keeps its title but loses its fields. When the backup boot sector is the one
  // unread, its checksum sector is not listed at all.
  const unread_case cases[] = {
      // A sector the checksum sums: the checksum is not checked.
      {5 * SECTOR,
       joined({boot,
               {checksum[0],
                "0-3 boot region checksum: 0x922a4422 (not checked: the sectors before it could "
                "not be read)"},
               backup,
               backup_checksum})},
      {11 * SECTOR + 4, joined({boot, {checksum[0], unread}, backup, backup_checksum})},
      {12 * SECTOR, joined({boot, checksum, {backup[0], unread}})},
  };
  for (const unread_case& c : cases) {
    disk_image image = exfat_image();
    image.failing_offset = c.failing;
    SCOPED_TRACE(c.failing);
    expect_lines(structures(exfat_format, image, at_2048), c.lines);
  }
  disk_image image = ntfs_image();
  image.failing_offset = 255 * SECTOR + 3;
  expect_lines(structures(ntfs_format, image, at_2048),
               joined({ntfs_boot_lines("NTFS boot sector at 1048576 (512)"),
                       {"NTFS boot sector (backup) at 1179136 (512)", unread}}));
  // The MFT's first record unread: each copy says so, apart from a record that is no record.
  image.failing_offset = MFT + 10;
  // The image is reused: the new failing offset replaces the one in the backup sector, so both
  // boot sectors are listed in full again. It lies past the four bytes of the FILE mark but inside
  // record 0.
  std::vector<std::string> ntfs = ntfs_boot_lines("NTFS boot sector at 1048576 (512)");
  std::vector<std::string> ntfs_backup =
      ntfs_boot_lines("NTFS boot sector (backup) at 1179136 (512)");
  ntfs.insert(ntfs.begin() + 1, "! MFT record 0 could not be read");
  ntfs_backup.insert(ntfs_backup.begin() + 1, "! MFT record 0 could not be read");
  expect_lines(structures(ntfs_format, image, at_2048), joined({ntfs, ntfs_backup}));
}
