#include "disk/filesystem_signature.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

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
  image.put16(22, fat16_sectors);
  if (fat16_sectors == 0) {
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
      {12, 10, 1, filesystem::fat12},                  // fewer sectors than the FATs take
  };
  for (const fat_case& c : cases) {
    disk_image image = fat_image(c.fat_sectors, c.total, c.per_cluster, "STALE      ");
    put_entry(image, c.fat_sectors, 0, "LABEL      ", 0x08);
    const filesystem_found found = identify(image);
    EXPECT_EQ(found.kind, c.kind) << c.total;
    EXPECT_EQ(found.label, "LABEL") << c.total;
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
      {"NO NAME in the root directory", "NO NAME    ", {{"NO NAME    ", 0x08}}, ""},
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
  image.bytes[109] = 30;  // a cluster size past any exFAT's: the label is not looked for
  EXPECT_EQ(identify(image).kind, filesystem::exfat);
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
    image.put32(1024 + 92, c.compat);
    image.put32(1024 + 96, c.incompat);
    image.put32(1024 + 100, c.ro_compat);
    image.text(1024 + 120, "sixteen bytes ok");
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
      {0, std::string("LUKS\xba\xbe", 6), 0, filesystem::luks},
      {512, "LABELONE", 0, filesystem::lvm2},
  };
  for (const place_case& c : cases) {
    disk_image image(std::size_t{80} * 1024);
    image.text(c.at, c.magic);
    if (c.kind == filesystem::lvm2) image.text(c.at + 24, "LVM2 001");
    if (c.kind == filesystem::iso9660) image.bytes[c.at - 1] = 1;  // a primary descriptor
    if (c.label_at != 0) image.text(c.label_at, "lbl  ");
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
