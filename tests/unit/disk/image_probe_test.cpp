/*
 * Builds small disks in memory, probes each one and compares the outcome as a single word. That
 * word is the table's or filesystem's name, "none" for ordinary data, or "unreadable" when the
 * first sector fails. The checks all go through found, which also fails a test whose probe read
 * outside its image.
 */
#include "disk/image_probe.h"

#include <gtest/gtest.h>

#include <string>

#include "support/disk_image.h"

namespace {

std::string found(disk_image& image) {
  const image_probe probe = probe_image(image.reader(), image.bytes.size(), 512);
  EXPECT_FALSE(image.read_outside);
  switch (probe.finding) {
    case image_finding::none:
      return "none";
    case image_finding::unreadable:
      return "unreadable";
    case image_finding::image:
      break;
  }
  return std::string(probe.type);
}

TEST(ImageProbe, WhatTheTableWouldShow) {
  disk_image gpt(std::size_t{512} * 100);
  gpt.mbr_entry(0, 0, 0xEE, 1, 99);
  write_gpt(gpt, 512, 1, 2, 4, {{0, LINUX_FS_GUID, 10, 19, u""}});
  EXPECT_EQ(found(gpt), "GPT");

  // Primary header gone: the backup still makes it a GPT.
  disk_image backup(std::size_t{512} * 100);
  // Sector 99 is the last of the 100. Sectors 0 and 1 stay zero, so neither a protective MBR nor a
  // primary header helps.
  write_gpt(backup, 512, 99, 95, 4, {{0, LINUX_FS_GUID, 10, 19, u""}});
  EXPECT_EQ(found(backup), "GPT");

  disk_image mbr(std::size_t{512} * 100);
  mbr.mbr_entry(0, 0, 0x83, 10, 50);
  EXPECT_EQ(found(mbr), "MBR");

  // A table with no partitions in it counts too.
  disk_image empty_mbr(std::size_t{512} * 4);
  empty_mbr.boot_signature(0);
  EXPECT_EQ(found(empty_mbr), "MBR");

  disk_image ext(std::size_t{64} * 1024);
  ext.put16(1024 + 56, 0xEF53);
  ext.put32(1024 + 32, 8192);  // blocks per group, as any ext has
  EXPECT_EQ(found(ext), "ext2");
}

TEST(ImageProbe, OrdinaryFilesHoldNone) {
  disk_image blank(4096);
  EXPECT_EQ(found(blank), "none");
  disk_image nothing(0);
  EXPECT_EQ(found(nothing), "none");
  disk_image text(3000);
  // 3000 bytes are five sectors of 512 and 440 bytes over, so this image also ends in a partial
  // sector.
  text.text(0, "tulvo 1.0 - sector lister\nThis program lists a file in HEX and ASCII.\n");
  EXPECT_EQ(found(text), "none");
}

TEST(ImageProbe, AFirstSectorThatCannotBeReadIsSaid) {
  disk_image image(std::size_t{512} * 8);
  image.failing_offset = 0;
  EXPECT_EQ(found(image), "unreadable");
}

}  // namespace
