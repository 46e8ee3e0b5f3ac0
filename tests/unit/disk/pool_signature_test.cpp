// Pool and multi-device signatures: a ZFS member's labels and its nvlist, bcachefs.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "disk/filesystem_signature.h"
#include "disk/formats/zfs_nvlist.h"
#include "support/disk_image.h"

namespace {

constexpr std::size_t KIB = 1024;
constexpr std::size_t LABEL = 256 * KIB;

/// An XDR nvlist as ZFS writes one: its header, then pairs, then the two zero words (the
/// bytes past `used` are zeros).
struct nvlist_builder {
  std::vector<unsigned char> bytes = std::vector<unsigned char>(4096);
  std::size_t used = 12;

  nvlist_builder() {
    bytes[0] = 1;  // XDR
    bytes[1] = 1;
    bytes[11] = 1;  // unique names
  }
  void word(std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
      bytes[used++] = static_cast<unsigned char>(v >> shift);
  }
  void text(const std::string& s) {
    word(static_cast<std::uint32_t>(s.size()));
    for (const char c : s) bytes[used++] = static_cast<unsigned char>(c);
    used = (used + 3) & ~std::size_t{3};
  }
  /// A pair's head and name; `value_bytes` (type, count, data) follow.
  void pair(const std::string& name, std::size_t value_bytes) {
    const auto size =
        static_cast<std::uint32_t>(12 + ((name.size() + 3) & ~std::size_t{3}) + value_bytes);
    word(size);
    word(size);
    text(name);
  }
  void string(const std::string& name, const std::string& value) {
    pair(name, 12 + ((value.size() + 3) & ~std::size_t{3}));
    word(9);
    word(1);
    text(value);
  }
  void uint64(const std::string& name, std::uint64_t value) {
    pair(name, 16);
    word(8);
    word(1);
    word(static_cast<std::uint32_t>(value >> 32));
    word(static_cast<std::uint32_t>(value));
  }
  std::vector<unsigned char> done() const {
    return {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(used + 8)};
  }
};

zfs_pool pool_of(const std::vector<unsigned char>& list) {
  return zfs_pool_of(list.data(), list.size());
}

TEST(ZfsNvlist, NameAndGuidFromTheTopLevel) {
  nvlist_builder list;
  list.uint64("version", 5000);
  list.string("name", "tank");
  list.uint64("state", 1);
  list.uint64("pool_guid", 1379126581304466124U);
  list.uint64("guid", 7);
  const zfs_pool pool = pool_of(list.done());
  EXPECT_EQ(pool.name, "tank");
  EXPECT_EQ(pool.guid, 1379126581304466124U);
}

TEST(ZfsNvlist, PairsOfAnotherTypeOrCutShortGiveNothing) {
  struct nvlist_case {
    const char* what;
    std::vector<unsigned char> list;
    std::string name;
    std::uint64_t guid;
  };
  nvlist_builder typed;
  typed.uint64("name", 3);
  typed.string("pool_guid", "12");
  nvlist_builder padded;  // a name of 9 bytes, padded to 12, before the GUID
  padded.string("name", "tulvopool");
  padded.uint64("pool_guid", 42);
  std::vector<unsigned char> cut = padded.done();
  cut.erase(cut.end() - 12, cut.end());  // the GUID's pair runs past the end
  std::vector<unsigned char> long_name = padded.done();
  long_name[12 + 8 + 3] = 0xFF;  // a name length past its pair
  std::vector<unsigned char> tiny = padded.done();
  tiny[12 + 3] = 4;  // a pair of 4 bytes: the list ends there
  std::vector<unsigned char> long_string = padded.done();
  long_string[12 + 12 + 4 + 8 + 3] = 200;  // the string's length past its pair
  const nvlist_case cases[] = {
      {"other types", typed.done(), "", 0},
      {"padded names", padded.done(), "tulvopool", 42},
      {"cut", cut, "tulvopool", 0},
      {"name length", long_name, "", 42},
      {"tiny pair", tiny, "", 0},
      {"string length", long_string, "", 42},
      {"header only", std::vector<unsigned char>(12), "", 0},
      {"nothing", {}, "", 0},
  };
  for (const nvlist_case& c : cases) {
    const zfs_pool pool = pool_of(c.list);
    EXPECT_EQ(pool.name, c.name) << c.what;
    EXPECT_EQ(pool.guid, c.guid) << c.what;
  }
}

/// A member of `size` bytes whose labels 0-3 hold `uberblocks` each (swapped: big-endian),
/// each label's nvlist naming the pool "label<N>".
disk_image zfs_image(std::size_t size, const std::array<int, 4>& uberblocks, bool swapped = false) {
  disk_image image(size);
  const std::size_t end = size - size % LABEL;
  const std::array<std::size_t, 4> labels = {0, LABEL, end - 2 * LABEL, end - LABEL};
  for (std::size_t n = 0; n < 4; ++n) {
    nvlist_builder list;
    list.string("name", "label" + std::to_string(n));
    list.uint64("pool_guid", 1000 + n);
    const std::vector<unsigned char> bytes = list.done();
    std::memcpy(image.bytes.data() + labels[n] + 16 * KIB, bytes.data(), bytes.size());
    for (int i = 0; i < uberblocks[n]; ++i) {
      // Slots of 4 KiB, as on a disk of 4096-byte sectors.
      const std::size_t at = labels[n] + 128 * KIB + 4 * KIB * static_cast<std::size_t>(i);
      image.put64(at, swapped ? 0x0cb1ba0000000000U : 0x00bab10cU);
    }
  }
  return image;
}

TEST(ZfsMember, FourUberblocksInTheLabelsInOrderNameThePool) {
  constexpr std::size_t MIB = 1024 * KIB;
  struct member_case {
    std::size_t size;
    std::array<int, 4> uberblocks;
    bool swapped;
    std::string label;  ///< empty: not a member
    std::string uuid;
  };
  const member_case cases[] = {
      {64 * MIB, {4, 0, 0, 0}, false, "label0", "1000"},
      {64 * MIB, {4, 4, 4, 4}, true, "label0", "1000"},
      {64 * MIB, {3, 0, 0, 0}, false, "", ""},
      {64 * MIB, {2, 2, 0, 0}, false, "label1", "1001"},
      {64 * MIB, {1, 0, 2, 1}, false, "label3", "1003"},
      {64 * MIB, {0, 0, 1, 2}, false, "", ""},
      // The labels at the end lie in whole labels of 256 KiB.
      {64 * MIB + 100 * KIB, {0, 0, 0, 4}, false, "label3", "1003"},
      // No member is smaller than 64 MiB.
      {64 * MIB - 512, {4, 4, 4, 4}, false, "", ""},
  };
  for (const member_case& c : cases) {
    disk_image image = zfs_image(c.size, c.uberblocks, c.swapped);
    const filesystem_found found = identify_filesystem(image.reader(), image.bytes.size());
    EXPECT_EQ(found.kind, c.label.empty() ? filesystem::none : filesystem::zfs) << c.label;
    EXPECT_EQ(found.label, c.label);
    EXPECT_EQ(found.uuid, c.uuid) << c.label;
    EXPECT_FALSE(image.read_outside);
  }
  EXPECT_EQ(filesystem_name(filesystem::zfs), "zfs_member");
}

TEST(ZfsMember, AGuidOfZeroIsNoUuid) {
  disk_image image = zfs_image(64 * KIB * KIB, {4, 0, 0, 0});
  nvlist_builder list;
  list.string("name", "nameonly");
  const std::vector<unsigned char> bytes = list.done();
  std::memset(image.bytes.data() + 16 * KIB, 0, 112 * KIB);
  std::memcpy(image.bytes.data() + 16 * KIB, bytes.data(), bytes.size());
  const filesystem_found found = identify_filesystem(image.reader(), image.bytes.size());
  EXPECT_EQ(found.kind, filesystem::zfs);
  EXPECT_EQ(found.label, "nameonly");
  EXPECT_EQ(found.uuid, "");
}

/// A bcachefs superblock at 4 KiB: `magic_text` at 24, the user UUID, a label, the sector it
/// says it is at, and this device's index among `devices`.
disk_image bcachefs_image(const std::string& magic_text, std::uint64_t own_sector,
                          std::uint8_t index, std::uint8_t devices) {
  disk_image image(64 * KIB);
  const std::size_t sb = 4096;
  image.put16(sb + 16, 1031);
  image.text(sb + 24, magic_text);
  image.bytes[sb + 56] = 0x5b;
  image.bytes[sb + 71] = 0x28;
  image.text(sb + 72, "0123456789abcdef0123456789abcdef");  // a label that fills its 32 bytes
  image.put64(sb + 104, own_sector);
  image.bytes[sb + 122] = index;
  image.bytes[sb + 123] = devices;
  return image;
}

TEST(Bcachefs, SuperblockAtSector8OfADeviceOfTheFilesystem) {
  const std::string bcachefs = "\xc6\x85\x73\xf6\x66\xce\x90\xa9\xd9\x6a\x60\xcf\x80\x3d\xf7\xef";
  const std::string bcache = "\xc6\x85\x73\xf6\x4e\x1a\x45\xca\x82\x65\xf5\x7f\x48\xba\x6d\x81";
  struct bcachefs_case {
    const char* what;
    std::string magic;
    std::uint64_t own_sector;
    std::uint8_t index, devices;
    bool found;
  };
  const bcachefs_case cases[] = {
      {"its own magic", bcachefs, 8, 0, 1, true},
      {"bcache's magic", bcache, 8, 1, 2, true},
      {"another sector", bcachefs, 16, 0, 1, false},
      {"no devices", bcachefs, 8, 0, 0, false},
      {"an index past them", bcachefs, 8, 2, 2, false},
      {"no magic", std::string(16, 'x'), 8, 0, 1, false},
  };
  for (const bcachefs_case& c : cases) {
    disk_image image = bcachefs_image(c.magic, c.own_sector, c.index, c.devices);
    const filesystem_found found = identify_filesystem(image.reader(), image.bytes.size());
    EXPECT_EQ(found.kind, c.found ? filesystem::bcachefs : filesystem::none) << c.what;
    if (!c.found) continue;
    EXPECT_EQ(found.label, "0123456789abcdef0123456789abcdef") << c.what;
    EXPECT_EQ(found.uuid, "5b000000-0000-0000-0000-000000000028") << c.what;
  }
  // bcache's own superblock: the same magic, its offset at byte 8, flags where bcachefs keeps it.
  disk_image cache(64 * KIB);
  cache.put64(4096 + 8, 8);
  cache.text(4096 + 24, bcache);
  EXPECT_EQ(identify_filesystem(cache.reader(), cache.bytes.size()).kind, filesystem::none);
  // A partition that ends inside the superblock.
  disk_image cut = bcachefs_image(bcachefs, 8, 0, 1);
  cut.bytes.resize(4096 + 700);
  EXPECT_EQ(identify_filesystem(cut.reader(), cut.bytes.size()).kind, filesystem::none);
  EXPECT_FALSE(cut.read_outside);
  EXPECT_EQ(filesystem_name(filesystem::bcachefs), "bcachefs");
}

}  // namespace
