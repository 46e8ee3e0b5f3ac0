#include "disk/filesystem_signature.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "disk/crc32.h"
#include "support/disk_image.h"

namespace {

filesystem_found identify(disk_image& image) {
  return identify_filesystem(image.reader(), image.bytes.size());
}

/// A FAT boot sector: BPB fields, the extended boot signature and label at `signature`. FAT32's
/// root directory is cluster 2, 8 sectors after the reserved ones and two FATs of one sector.
disk_image fat_image(std::uint16_t fat16_sectors, std::uint16_t total16, std::uint8_t per_cluster,
                     const std::string& label) {
  disk_image image(std::size_t{64} * 1024);
  image.bytes[0] = 0xEB;
  image.bytes[2] = 0x90;
  image.put16(11, 512);
  image.bytes[13] = per_cluster;
  image.put16(14, fat16_sectors == 0 ? 32 : 1);
  image.bytes[16] = 2;
  image.put16(17, fat16_sectors == 0 ? 0 : 512);
  image.put16(19, total16);
  image.bytes[21] = 0xF8;  // a fixed disk
  image.put16(22, fat16_sectors);
  if (fat16_sectors == 0) {
    image.put32(32, total16 == 0 ? 70000 : 0);
    image.put32(36, 1);
    image.put32(44, 2);
  }
  const std::size_t signature = fat16_sectors == 0 ? 66 : 38;
  image.bytes[signature] = 0x29;
  image.text(signature + 5, label);
  image.text(fat16_sectors == 0 ? 82 : 54, fat16_sectors == 0 ? "FAT32   " : "FAT     ");
  image.boot_signature(0);
  return image;
}

/// Where the root directory of fat_image's volume starts.
std::size_t root_directory(std::uint16_t fat16_sectors) {
  return fat16_sectors == 0 ? std::size_t{32 + 2} * 512
                            : (1 + 2 * std::size_t{fat16_sectors}) * 512;
}

/// An entry of the root directory: `name` (11 bytes) with these attributes.
void put_entry(disk_image& image, std::uint16_t fat16_sectors, std::size_t index,
               const std::string& name, std::uint8_t attributes) {
  const std::size_t at = root_directory(fat16_sectors) + 32 * index;
  image.text(at, name);
  image.bytes[at + 11] = attributes;
}

TEST(FilesystemSignature, FatTypeByTheFatFieldAndTheClusterCount) {
  struct fat_case {
    std::uint16_t fat_sectors, total;
    std::uint8_t per_cluster;
    filesystem kind;
  };
  // Data sectors: total - 1 reserved - 2 FATs - 32 root directory sectors.
  const fat_case cases[] = {
      {0, 0, 8, filesystem::fat32},
      {12, 1 + 24 + 32 + 4084, 1, filesystem::fat12},  // 4084 clusters
      {12, 1 + 24 + 32 + 4085, 1, filesystem::fat16},  // 4085 clusters
      {12, 1 + 24 + 32 + 8170, 2, filesystem::fat16},
      {12, 1 + 24 + 32 + 8169, 2, filesystem::fat12},  // 4084.5: 4084 whole clusters
  };
  for (const fat_case& c : cases) {
    disk_image image = fat_image(c.fat_sectors, c.total, c.per_cluster, "STALE      ");
    put_entry(image, c.fat_sectors, 0, "LABEL      ", 0x08);
    const filesystem_found found = identify(image);
    EXPECT_EQ(found.kind, c.kind) << c.total;
    EXPECT_EQ(found.label, "LABEL") << c.total;
  }
  // Boot sectors that fail blkid's checks name nothing.
  struct unsound_case {
    const char* what;
    std::size_t at;
    std::uint8_t byte;
  };
  const unsound_case unsound[] = {
      {"fewer sectors than the FATs take", 19, 10},
      {"a total of 0 sectors", 19, 0},
      {"media byte 0", 21, 0x00},
      {"media byte 0xf7", 21, 0xF7},
      {"3 sectors a cluster", 13, 3},
  };
  for (const unsound_case& c : unsound) {
    disk_image image = fat_image(12, 1 + 24 + 32 + 5000, 1, "STALE      ");
    image.bytes[20] = 0;
    image.bytes[c.at] = c.byte;
    EXPECT_EQ(identify(image).kind, filesystem::none) << c.what;
  }
}

TEST(FilesystemSignature, FatLabelsFromTheRootDirectory) {
  struct entry {
    std::string name;
    std::uint8_t attributes;
  };
  struct label_case {
    const char* what;
    std::string boot;
    std::vector<entry> root;
    std::string label;
  };
  const label_case cases[] = {
      {"the boot sector's alone", "BOOTONLY   ", {}, ""},
      {"the root directory's alone", "NO NAME    ", {{"ROOTONLY   ", 0x08}}, "ROOTONLY"},
      {"both, disagreeing", "OLD        ", {{"NEWLABEL   ", 0x08}}, "NEWLABEL"},
      {"the root directory's erased",
       "OLD        ",
       {{"\xe5"
         "EWLABEL   ",
         0x08}},
       ""},
      {"NO NAME in the root directory", "NO NAME    ", {{"NO NAME    ", 0x08}}, "NO NAME"},
      {"after a file, a long name and a directory",
       "OLD        ",
       {{"FILE    TXT", 0x20}, {"ALONGNAME  ", 0x0F}, {"SUBDIR     ", 0x18}, {" A  B      ", 0x08}},
       " A  B"},
      {"a first byte 0x05 for 0xe5",
       "",
       {{"\x05"
         "BC        ",
         0x08}},
       "\xe5"
       "BC"},
  };
  for (const std::uint16_t fat16_sectors : {0, 12}) {
    for (const label_case& c : cases) {
      disk_image image = fat_image(fat16_sectors, 5000, 1, c.boot);
      for (std::size_t i = 0; i < c.root.size(); ++i) {
        put_entry(image, fat16_sectors, i, c.root[i].name, c.root[i].attributes);
      }
      EXPECT_EQ(identify(image).label, c.label) << c.what << " " << fat16_sectors;
      EXPECT_FALSE(image.read_outside) << c.what;
    }
  }
}

TEST(FilesystemSignature, FatSerials) {
  disk_image image = fat_image(0, 0, 8, "");
  image.put32(67, 0xDD8B48E9);
  EXPECT_EQ(identify(image).uuid, "DD8B-48E9");
  image.bytes[66] = 0;  // no extended boot signature: no serial
  EXPECT_EQ(identify(image).kind, filesystem::fat32);
  EXPECT_EQ(identify(image).uuid, "");
}

TEST(FilesystemSignature, NotFat) {
  // Boot code with a boot signature (an MBR's) is no FAT: each field that must hold, broken.
  for (const std::size_t at : {0, 12, 13, 14, 16, 54}) {
    disk_image image = fat_image(12, 5000, 1, "X");
    image.bytes[at] = at == 13 ? 3 : 0;  // 3 sectors per cluster is no power of two
    EXPECT_EQ(identify(image).kind, filesystem::none) << at;
  }
}

TEST(FilesystemSignature, ExfatLabelFromTheRootDirectory) {
  disk_image image(std::size_t{64} * 1024);
  image.text(3, "EXFAT   ");
  image.put32(88, 16);  // the cluster heap at sector 16
  image.put32(96, 4);   // the root directory in cluster 4
  image.bytes[108] = 9;
  image.bytes[109] = 3;  // 8 sectors per cluster
  image.bytes[110] = 1;  // one FAT
  const std::size_t root = 16 * 512 + 2 * 8 * 512;
  image.bytes[root] = 0x81;  // an allocation bitmap entry comes first
  image.bytes[root + 32] = 0x83;
  image.bytes[root + 33] = 4;
  const std::u16string label = u"M\u00e9d ";
  for (std::size_t i = 0; i < label.size(); ++i) image.put16(root + 34 + 2 * i, label[i]);
  filesystem_found found = identify(image);
  EXPECT_EQ(found.kind, filesystem::exfat);
  EXPECT_EQ(found.label,
            "M\xc3\xa9"
            "d");
  image.bytes[root + 32] = 0x00;  // the directory ends before any label
  EXPECT_EQ(identify(image).label, "");
  image.bytes[109] = 30;  // a cluster size past any exFAT's: a boot sector that fails its checks
  EXPECT_EQ(identify(image).kind, filesystem::none);
  EXPECT_FALSE(image.read_outside);
}

TEST(FilesystemSignature, ExtByFeatures) {
  struct ext_case {
    std::uint32_t compat, incompat, ro_compat;
    filesystem kind;
  };
  const ext_case cases[] = {
      {0x38, 0x2, 0x3, filesystem::ext2},     // ext_attr, resize_inode, dir_index
      {0x3C, 0x2, 0x3, filesystem::ext3},     // + has_journal
      {0x3C, 0x6, 0x7, filesystem::ext3},     // + recover, btree_dir
      {0x3C, 0x2C2, 0x7B, filesystem::ext4},  // extents, 64bit, flex_bg, huge_file, ...
      {0x38, 0x42, 0x3, filesystem::ext4},    // extents without a journal
      {0x38, 0x2, 0x403, filesystem::ext4},   // metadata_csum
  };
  for (const ext_case& c : cases) {
    disk_image image(4096);
    image.put16(1024 + 56, 0xEF53);
    image.put32(1024 + 32, 8192);  // blocks per group, as any ext has
    image.put32(1024 + 92, c.compat);
    image.put32(1024 + 96, c.incompat);
    image.put32(1024 + 100, c.ro_compat);
    image.text(1024 + 120, "sixteen bytes ok");
    if ((c.ro_compat & 0x400) != 0) {  // metadata_csum: crc32c, and the sum ext4 keeps
      image.bytes[1024 + 0x175] = 1;
      image.put32(1024 + 0x3FC, ~crc32c(image.bytes.data() + 1024, 0x3FC));
    }
    const filesystem_found found = identify(image);
    EXPECT_EQ(found.kind, c.kind) << c.incompat;
    EXPECT_EQ(found.label, "sixteen bytes ok");
  }
}

TEST(FilesystemSignature, SignaturesAtTheirPlaces) {
  struct place_case {
    std::size_t at;
    std::string magic;
    std::size_t label_at;
    filesystem kind;
  };
  const place_case cases[] = {
      {3, "NTFS    ", 0, filesystem::ntfs},
      {0, "XFSB", 108, filesystem::xfs},
      {65536 + 64, "_BHRfS_M", 65536 + 0x12B, filesystem::btrfs},
      {32769, "CD001", 0, filesystem::iso9660},
      {4086, "SWAPSPACE2", 0, filesystem::swap},
      {65526, "SWAP-SPACE", 0, filesystem::swap},
      {16374, "SWAPSPACE2", 0, filesystem::swap},
      {0, std::string("LUKS\xba\xbe\x00\x01", 8), 0, filesystem::luks},
      {512, "LABELONE", 0, filesystem::lvm2},
  };
  for (const place_case& c : cases) {
    disk_image image(std::size_t{80} * 1024);
    image.text(c.at, c.magic);
    if (c.kind == filesystem::lvm2) {
      // A sound label: its own sector's number, its header's place, and LVM's CRC of what follows
      // the CRC.
      image.text(c.at + 24, "LVM2 001");
      image.put64(c.at + 8, c.at / 512);
      image.put32(c.at + 20, 32);  // the PV header right after it
      image.put32(c.at + 16, ~crc32(image.bytes.data() + c.at + 20, 512 - 20, ~0xf597a6cfU));
    }
    if (c.kind == filesystem::iso9660) image.bytes[c.at - 1] = 1;  // a primary descriptor
    if (c.magic == "SWAPSPACE2") {
      image.put32(1024, 1);  // version 1, its last page 9
      image.put32(1028, 9);
    }
    if (c.kind == filesystem::ntfs) {
      // A sound BPB: sectors of 512, clusters of 8, records of 1 KiB (0xF6), the MFT at 4.
      image.put16(11, 512);
      image.bytes[13] = 8;
      image.put64(0x28, 160);
      image.put64(0x30, 4);
      image.bytes[0x40] = 0xF6;
      image.text(std::size_t{4} * 4096, "FILE");
      image.text(std::size_t{4} * 4096 + std::size_t{3} * 1024, "FILE");
    }
    if (c.label_at != 0) image.text(c.label_at, "lbl  ");
    if (c.kind == filesystem::xfs) {
      image.bytes[6] = 0x10;  // blocks of 4096 and sectors of 512, big-endian
      image.bytes[102] = 0x02;
    }
    if (c.kind == filesystem::btrfs) {
      // The superblock names its own place and carries its crc32c.
      image.put64(65536 + 0x30, 65536);
      image.put32(65536, crc32c(image.bytes.data() + 65536 + 32, 4096 - 32));
    }
    const filesystem_found found = identify(image);
    EXPECT_EQ(found.kind, c.kind) << c.magic;
    EXPECT_EQ(found.label, c.label_at != 0 ? "lbl" : "") << c.magic;
    // Cut just before the signature ends, the partition holds none.
    disk_image cut(c.at + c.magic.size() - 1);
    std::copy_n(image.bytes.begin(), cut.bytes.size(), cut.bytes.begin());
    EXPECT_EQ(identify(cut).kind, filesystem::none) << c.magic;
    EXPECT_FALSE(cut.read_outside);
  }
  disk_image lvm_without_type(4096);
  lvm_without_type.text(0, "LABELONE");
  EXPECT_EQ(identify(lvm_without_type).kind, filesystem::none);
}

TEST(FilesystemSignature, ReadErrorsAreSaid) {
  disk_image image(std::size_t{80} * 1024);
  image.text(65536 + 64, "_BHRfS_M");
  image.failing_offset = 65536;
  const filesystem_found found = identify(image);
  EXPECT_TRUE(found.read_failed);
  EXPECT_EQ(found.kind, filesystem::none);
  disk_image nothing(0);
  EXPECT_EQ(identify(nothing).kind, filesystem::none);
  EXPECT_EQ(nothing.reads, 0U);
  EXPECT_FALSE(nothing.read_outside);
}

TEST(FilesystemSignature, Names) {
  EXPECT_EQ(filesystem_name(filesystem::iso9660), "ISO 9660");
  EXPECT_EQ(filesystem_name(filesystem::lvm2), "LVM2 PV");
  EXPECT_EQ(filesystem_name(filesystem::none), "");
  EXPECT_TRUE(holds_boot_sector(filesystem::exfat));
  EXPECT_FALSE(holds_boot_sector(filesystem::ext4));
}

}  // namespace

namespace {

TEST(FilesystemSignature, ExfatLabelInALaterClusterOfTheChain) {
  // Clusters of 512 bytes from sector 16; the FAT at sector 8. The root directory is cluster 2,
  // chained to cluster 5: an unused label entry (0x03) first, the label in cluster 5.
  disk_image image(std::size_t{64} * 1024);
  image.text(3, "EXFAT   ");
  image.put32(80, 8);
  image.put32(88, 16);
  image.put32(96, 2);
  image.bytes[108] = 9;
  image.bytes[109] = 0;
  image.bytes[110] = 1;
  image.put32(8 * 512 + 2 * 4, 5);
  image.put32(8 * 512 + 5 * 4, 0xFFFFFFFF);
  image.put32(100, 0x1234ABCD);
  const std::size_t second = (16 + 3) * std::size_t{512};
  for (std::size_t e = 0; e < 512; e += 32)
    image.bytes[std::size_t{16} * 512 + e] = 0x03;  // unused labels
  image.bytes[second] = 0x83;
  image.bytes[second + 1] = 9;
  const std::u16string label = u"Новый том";
  for (std::size_t i = 0; i < label.size(); ++i) image.put16(second + 2 + 2 * i, label[i]);
  const filesystem_found found = identify(image);
  EXPECT_EQ(found.kind, filesystem::exfat);
  EXPECT_EQ(found.label, "Новый том");
  EXPECT_EQ(found.uuid, "1234-ABCD");
  image.put32(8 * 512 + 2 * 4, 2);  // a chain that loops on itself ends at the bound
  EXPECT_EQ(identify(image).label, "");
  EXPECT_FALSE(image.read_outside);
}

TEST(FilesystemSignature, NtfsVolumeNameThroughTheUpdateSequence) {
  // Sectors of 512, clusters of 1; the MFT at cluster 16, records of 1 KiB (0xF6: 2^10).
  disk_image image(std::size_t{64} * 1024);
  image.text(3, "NTFS    ");
  image.put16(11, 512);
  image.bytes[13] = 1;
  image.put64(0x28, 128);
  image.put64(0x30, 16);
  image.bytes[0x40] = 0xF6;
  image.put64(0x48, 0x0123456789ABCDEF);
  image.text(std::size_t{16} * 512, "FILE");  // record 0, $MFT
  const std::size_t record = 16 * 512 + 3 * 1024;
  image.text(record, "FILE");
  image.put16(record + 4, 48);  // the update sequence: its number, then one word a stride
  image.put16(record + 6, 3);
  image.put16(record + 48, 0x0707);
  image.put16(record + 50, u'e');  // what the end of the first stride really holds
  image.put16(record + 52, 0);
  image.put16(record + 0x14, 56);
  const std::size_t attribute = record + 56;
  image.put32(attribute, 0x60);
  image.put32(attribute + 4, 512 - 56);
  image.put32(attribute + 16, 2 * 4);
  image.put16(attribute + 20, 510 - 56 - 6);  // the value ends at the stride's end
  const std::size_t value = record + 510 - 6;
  image.put16(value, u'D');
  image.put16(value + 2, u'o');
  image.put16(value + 4, u'n');
  image.put16(value + 6, 0x0707);      // the stride's last word, replaced by 'e'
  image.put16(record + 1022, 0x0707);  // the second stride's end
  image.put32(record + 512, 0xFFFFFFFF);
  filesystem_found found = identify(image);
  EXPECT_EQ(found.kind, filesystem::ntfs);
  EXPECT_EQ(found.uuid, "0123456789ABCDEF");
  EXPECT_EQ(found.label, "Done");
  image.put16(record + 510, 0x0808);  // a stride that does not end in the sequence number
  found = identify(image);
  EXPECT_EQ(found.kind, filesystem::ntfs);
  EXPECT_EQ(found.label, "");
  EXPECT_FALSE(image.read_outside);
}

TEST(FilesystemSignature, Iso9660LabelsAndDate) {
  disk_image image(std::size_t{40} * 2048);
  const std::size_t primary = std::size_t{16} * 2048;
  image.bytes[primary] = 1;
  image.text(primary + 1, "CD001");
  image.text(primary + 40, "MYDISC                          ");
  image.text(primary + 813, "2026122511503300");
  image.bytes[primary + 2048] = 255;
  image.text(primary + 2048 + 1, "CD001");
  filesystem_found found = identify(image);
  EXPECT_EQ(found.kind, filesystem::iso9660);
  EXPECT_EQ(found.label, "MYDISC");
  EXPECT_EQ(found.uuid, "2026-12-25-11-50-33-00");
  // A Joliet descriptor before the terminator: its UTF-16BE identifier is the label.
  const std::size_t joliet = primary + 2048;
  image.bytes[joliet] = 2;
  image.text(joliet + 88, "%/E");
  const std::u16string label = u"My Disc é";
  for (std::size_t i = 0; i < 16; ++i) {
    const char16_t c = i < label.size() ? label[i] : u' ';
    image.bytes[joliet + 40 + 2 * i] = static_cast<unsigned char>(c >> 8U);
    image.bytes[joliet + 41 + 2 * i] = static_cast<unsigned char>(c & 0xFFU);
  }
  image.bytes[joliet + 2048] = 255;
  image.text(joliet + 2048 + 1, "CD001");
  found = identify(image);
  EXPECT_EQ(found.label, "My Disc é");
  // Joliet's 16 characters completed from the primary's 32 where they agree with its start
  // (letters in either case; the primary's '_' for what it cannot spell), as blkid does.
  struct joliet_case {
    std::string primary;
    std::u16string joliet;
    std::string label;
  };
  const joliet_case cases[] = {
      {"MIXEDCASE LABEL LONG NAME HERE", u"mixedcase label ", "mixedcase label LONG NAME HERE"},
      {"caf_ au lait is long here", u"café au lait is ", "café au lait is long here"},
      {"cafe au lait is long here", u"café au lait is ", "café au lait is"},
      {"xixedcase label long name here", u"mixedcase label ", "mixedcase label"},
      {"ABCDEFGHIJKLMNOPQ", u"ABCDEFGHIJKLMN  ", "ABCDEFGHIJKLMN"},
      {"_ABCDEFGHIJKLMNOPQ", u"\U0001F600ABCDEFGHIJKLMN", "\U0001F600ABCDEFGHIJKLMNOPQ"},
  };
  for (const joliet_case& c : cases) {
    std::string padded = c.primary;
    padded.resize(32, ' ');
    image.text(primary + 40, padded);
    for (std::size_t i = 0; i < 16; ++i) {
      const char16_t unit = i < c.joliet.size() ? c.joliet[i] : u'\0';
      image.bytes[joliet + 40 + 2 * i] = static_cast<unsigned char>(unit >> 8U);
      image.bytes[joliet + 41 + 2 * i] = static_cast<unsigned char>(unit & 0xFFU);
    }
    EXPECT_EQ(identify(image).label, c.label) << c.primary;
  }
}

TEST(FilesystemSignature, IdentifiersAndLabelsInSuperblocks) {
  const std::string uuid = "\x01\x23\x45\x67\x89\xab\xcd\xef\x01\x23\x45\x67\x89\xab\xcd\xef";
  const std::string shown = "01234567-89ab-cdef-0123-456789abcdef";
  // An ext journal device: INCOMPAT_JOURNAL_DEV.
  disk_image journal(8192);
  journal.put16(1024 + 56, 0xEF53);
  journal.put32(1024 + 32, 8192);  // blocks per group, as any ext has
  journal.put32(1024 + 96, 0x8);
  journal.text(1024 + 104, uuid);
  journal.text(1024 + 120, "jdev");
  filesystem_found found = identify(journal);
  EXPECT_EQ(found.kind, filesystem::ext_journal);
  EXPECT_EQ(found.label, "jdev");
  EXPECT_EQ(found.uuid, shown);
  // Swap, version 1: the UUID and label after the first KiB.
  disk_image swap(8192);
  swap.text(4086, "SWAPSPACE2");
  swap.put32(1024, 1);
  swap.put32(1024 + 4, 1);  // its last page
  swap.text(1024 + 12, uuid);
  swap.text(1024 + 28, "swp");
  found = identify(swap);
  EXPECT_EQ(found.kind, filesystem::swap);
  EXPECT_EQ(found.label, "swp");
  EXPECT_EQ(found.uuid, shown);
  // LUKS2: the label in its header, the UUID as text.
  disk_image luks(std::size_t{16} * 1024);
  luks.text(0, std::string("LUKS\xba\xbe\x00\x02", 8));
  luks.bytes[8 + 6] = 0x40;  // a header of 16 KiB
  luks.text(24, "secret");
  luks.text(168, shown);
  found = identify(luks);
  EXPECT_EQ(found.kind, filesystem::luks);
  EXPECT_EQ(found.label, "secret");
  EXPECT_EQ(found.uuid, shown);
  luks.bytes[7] = 1;  // LUKS1 has no label field
  EXPECT_EQ(identify(luks).label, "");
}

TEST(FilesystemSignature, Luks2ThroughItsSecondHeader) {
  // The first header damaged; the second at 32 KiB, naming its own offset.
  disk_image luks(std::size_t{64} * 1024);
  const std::size_t second = 0x8000;
  luks.text(second, std::string("SKUL\xba\xbe\x00\x02", 8));
  luks.bytes[second + 8 + 6] = 0x80;  // a header of 32 KiB
  luks.text(second + 24, "backup");
  luks.text(second + 168, "0a1b2c3d-4e5f-4a6b-8c7d-8e9f0a1b2c3d");
  luks.bytes[second + 256 + 6] = 0x80;
  filesystem_found found = identify(luks);
  EXPECT_EQ(found.kind, filesystem::luks);
  EXPECT_EQ(found.label, "backup");
  EXPECT_EQ(found.uuid, "0a1b2c3d-4e5f-4a6b-8c7d-8e9f0a1b2c3d");
  luks.bytes[second + 256 + 6] = 0x40;  // a header that says it is elsewhere
  EXPECT_EQ(identify(luks).kind, filesystem::none);
  luks.bytes[second + 256 + 6] = 0x80;
  luks.bytes[second + 7] = 1;  // only version 2 has a second header
  EXPECT_EQ(identify(luks).kind, filesystem::none);
  // A version 2 first header must name offset 0 too.
  luks.text(0, std::string("LUKS\xba\xbe\x00\x02", 8));
  luks.bytes[256 + 6] = 0x80;
  EXPECT_EQ(identify(luks).kind, filesystem::none);
  EXPECT_FALSE(luks.read_outside);
}

}  // namespace

namespace {

/// An md 1.2 superblock at 4096 of a one-disk array, its checksum right.
void put_md_superblock(disk_image& image) {
  const std::size_t at = 4096;
  image.put32(at, 0xA92B4EFC);
  image.put32(at + 4, 1);
  image.text(at + 16,
             std::string("\x01\x23\x45\x67\x89\xab\xcd\xef\x00\x11\x22\x33\x44\x55\x66\x77", 16));
  image.text(at + 32, "host:name");
  image.put64(at + 144, at / 512);
  image.put32(at + 220, 1);
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < 256; i += 4) {
    if (i != 216) sum += le32(image.bytes.data() + at + i);
  }
  sum += le16(image.bytes.data() + at + 256);
  image.put32(at + 216, static_cast<std::uint32_t>((sum & 0xFFFFFFFFU) + (sum >> 32U)));
}

TEST(FilesystemSignature, SignaturesThatFailTheirOwnChecksNameNothing) {
  disk_image md(std::size_t{64} * 1024);
  put_md_superblock(md);
  filesystem_found found = identify(md);
  EXPECT_EQ(found.kind, filesystem::md);
  EXPECT_EQ(found.label, "host:name");
  EXPECT_EQ(found.uuid, "01234567-89ab-cdef-0011-223344556677");
  md.bytes[4096 + 100] ^= 1;  // the checksum no longer holds
  EXPECT_EQ(identify(md).kind, filesystem::none);
  put_md_superblock(md);
  md.put64(4096 + 144, 0);  // it does not say where it is
  EXPECT_EQ(identify(md).kind, filesystem::none);

  // Where the end of a failing disk cannot be read, what starts it still can.
  disk_image failing(std::size_t{256} * 1024);
  failing.put16(1024 + 56, 0xEF53);
  failing.put32(1024 + 32, 8192);  // blocks per group, as any ext has
  failing.failing_offset = failing.bytes.size() - 65536 + 10;
  found = identify(failing);
  EXPECT_EQ(found.kind, filesystem::ext2);
  EXPECT_FALSE(found.read_failed);

  disk_image squashfs(8192);
  squashfs.text(0, "hsqs");
  squashfs.put16(28, 4);
  EXPECT_EQ(identify(squashfs).kind, filesystem::squashfs);
  squashfs.put16(28, 3);  // an earlier layout
  EXPECT_EQ(identify(squashfs).kind, filesystem::none);

  // A recognition sequence naming UDF, without its anchor; ISO 9660's signature without a
  // primary descriptor.
  disk_image udf(std::size_t{300} * 2048);
  udf.text(32768 + 1, "BEA01");
  udf.text(32768 + 2048 + 1, "NSR02");
  EXPECT_EQ(identify(udf).kind, filesystem::none);
  disk_image iso(std::size_t{40} * 2048);
  iso.bytes[32768] = 2;
  iso.text(32768 + 1, "CD001");
  EXPECT_EQ(identify(iso).kind, filesystem::none);
}

}  // namespace

// A superblock that fails its own checks names nothing (its fields show which check it fails).
TEST(FilesystemSignature, SuperblocksThatFailTheirChecksNameNothing) {
  struct failing_case {
    const char* what;
    std::function<void(disk_image&)> spoil;
  };
  const auto sound_ext4 = [](disk_image& image) {
    image.put16(1024 + 56, 0xEF53);
    image.put32(1024 + 32, 8192);
    image.put32(1024 + 100, 0x400);  // metadata_csum
    image.bytes[1024 + 0x175] = 1;
    image.put32(1024 + 0x3FC, ~crc32c(image.bytes.data() + 1024, 0x3FC));
  };
  const auto sound_btrfs = [](disk_image& image) {
    image.text(65536 + 64, "_BHRfS_M");
    image.put64(65536 + 0x30, 65536);
    image.put32(65536, crc32c(image.bytes.data() + 65536 + 32, 4096 - 32));
  };
  const failing_case cases[] = {
      {"ext4 whose checksum does not match",
       [&](disk_image& image) {
         sound_ext4(image);
         image.bytes[1024 + 120] = 'X';
       }},
      {"ext4 without blocks per group",
       [&](disk_image& image) {
         sound_ext4(image);
         image.put32(1024 + 32, 0);
         image.put32(1024 + 0x3FC, ~crc32c(image.bytes.data() + 1024, 0x3FC));
       }},
      {"XFS with blocks of 1000 bytes",
       [](disk_image& image) {
         image.text(0, "XFSB");
         image.put32(4, 0xE8030000U);  // 1000, big-endian
         image.bytes[102] = 0x02;
       }},
      {"Btrfs whose checksum does not match",
       [&](disk_image& image) {
         sound_btrfs(image);
         image.bytes[65536 + 0x12B] = 'X';
       }},
      {"Btrfs that names another place as its own",
       [&](disk_image& image) {
         sound_btrfs(image);
         image.put64(65536 + 0x30, 0);
         image.put32(65536, crc32c(image.bytes.data() + 65536 + 32, 4096 - 32));
       }},
  };
  for (const failing_case& c : cases) {
    disk_image image(std::size_t{80} * 1024);
    c.spoil(image);
    EXPECT_EQ(identify(image).kind, filesystem::none) << c.what;
  }
  // The same bytes, sound, name their filesystem.
  disk_image ext4(std::size_t{80} * 1024);
  sound_ext4(ext4);
  EXPECT_EQ(identify(ext4).kind, filesystem::ext4);
  disk_image btrfs(std::size_t{80} * 1024);
  sound_btrfs(btrfs);
  EXPECT_EQ(identify(btrfs).kind, filesystem::btrfs);
}
