// The fields of ISO 9660 descriptors, LUKS headers, swap headers and LVM2 labels, decoded from
// images built by hand, and the checks each fails; and the SHA-256 the LUKS2 checksum needs.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "disk/filesystem_signature.h"
#include "disk/formats/field_decoders.h"
#include "disk/formats/format_probe.h"
#include "disk/sha256.h"
#include "support/disk_image.h"

namespace {

/// The structures `format` finds in `image`, as text: "@AT TITLE", then " ! CHECK" and
/// " FIRST-LAST NAME: VALUE" lines.
std::string structures_text(const filesystem_format& format, disk_image& image,
                            std::uint64_t partition_at = 0) {
  const read_bytes read = image.reader();
  partition_bytes disk{read, image.bytes.size()};
  const std::vector<unsigned char> head(
      image.bytes.begin(),
      image.bytes.begin() + static_cast<std::ptrdiff_t>(std::min(image.bytes.size(), HEAD_BYTES)));
  const field_context context{partition_at, 512, 512};
  std::vector<structure_fields> found;
  format.structures(disk, head, context, found);
  std::string text;
  for (const structure_fields& s : found) {
    text += '@';
    text += std::to_string(s.at);
    text += ' ';
    text += std::to_string(s.size);
    text += ' ';
    text += s.title;
    text += '\n';
    for (const std::string& check : s.failed_checks) text += " ! " + check + "\n";
    for (const field_line& line : s.fields) {
      char range[32];
      std::snprintf(range, sizeof range, " %03x-%03x ", line.first, line.last);
      text += range + line.name + ": " + line.value + "\n";
    }
  }
  return text;
}

/// The value of field `name` in `text` (the first such field line); empty where there is none.
std::string field_of(const std::string& text, const std::string& name) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    // " 1be-1cd NAME: VALUE"; titles start with '@', checks with " !".
    const std::size_t space = line.find(' ', 1);
    if (line.rfind(" !", 0) == 0 || line.rfind('@', 0) == 0 || space == std::string::npos) continue;
    const std::size_t name_at = space + 1;
    if (line.compare(name_at, name.size() + 2, name + ": ") == 0)
      return line.substr(name_at + name.size() + 2);
  }
  return "";
}

filesystem_found identify(disk_image& image) {
  return identify_filesystem(image.reader(), image.bytes.size());
}

/// The text of each structure structures_text found, one string each.
std::vector<std::string> blocks_of(const std::string& text) {
  std::vector<std::string> blocks;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t next = text.find("\n@", at);
    const std::size_t end = next == std::string::npos ? text.size() : next + 1;
    blocks.push_back(text.substr(at, end - at));
    at = end;
  }
  return blocks;
}

struct expected_field {
  std::size_t block;
  std::string name;
  std::string value;
};

void expect_fields(const std::string& text, std::span<const expected_field> fields) {
  const std::vector<std::string> blocks = blocks_of(text);
  for (const expected_field& f : fields) {
    ASSERT_LT(f.block, blocks.size()) << f.name;
    EXPECT_EQ(field_of(blocks[f.block], f.name), f.value) << f.block << " " << f.name;
  }
}

std::string hex_of(const std::array<unsigned char, 32>& digest) {
  std::string text;
  char two[3];
  for (const unsigned char b : digest) {
    std::snprintf(two, sizeof two, "%02x", b);
    text += two;
  }
  return text;
}

TEST(Sha256, KnownDigests) {
  struct digest_case {
    std::string input;
    const char* digest;
  };
  // One block, the padding that needs a second block (56 bytes), a whole block, several.
  const digest_case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {std::string(1000, 'a'), "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3"},
  };
  for (const digest_case& c : cases) {
    const auto* data = reinterpret_cast<const unsigned char*>(c.input.data());
    EXPECT_EQ(hex_of(sha256(data, c.input.size())), c.digest) << c.input.size();
  }
}

TEST(VolumeFields, PlacesInTheListingsSectors) {
  struct place_case {
    std::uint64_t n, unit, partition_at;
    std::uint32_t listing_sector;
    std::string text;
  };
  const place_case cases[] = {
      {8, 512, 0, 512, "8 (0x8), sector 9"},
      {0, 512, 1048576, 512, "0, sector 2049"},
      {3, 2048, 0, 512, "3 (0x3), sector 13"},
      {3, 2048, 0, 4096, "3 (0x3), sector 2"},
      {4095, 1, 4096, 4096, "4095 (0xfff), sector 2"},  // a byte offset
      // A place past 2^64 bytes, or a listing of no sectors, names no sector.
      {UINT64_MAX / 512, 1024, 0, 512, "36028797018963967 (0x7fffffffffffff)"},
      {1, 512, UINT64_MAX, 512, "1 (0x1)"},
      {8, 512, 0, 0, "8 (0x8)"},
  };
  for (const place_case& c : cases) {
    const field_context context{c.partition_at, c.listing_sector, 512};
    EXPECT_EQ(place_text(c.n, c.unit, context), c.text) << c.n;
  }
}

/// An ISO 9660 image: descriptors from sector 16, each 2048 bytes.
struct iso_image {
  disk_image image{std::size_t{48} * 1024};

  std::size_t descriptor(int index, unsigned char type) {
    const std::size_t at = 32768 + 2048 * static_cast<std::size_t>(index);
    image.bytes[at] = type;
    image.text(at + 1, "CD001");
    image.bytes[at + 6] = 1;
    return at;
  }
  /// A both-endian number of `size` bytes (4 or 8) at `at`.
  void both(std::size_t at, std::uint32_t little, std::uint32_t big, std::size_t size = 8) {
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
    image.put32(at + 140, 19);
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
  iso.image.text(primary + 318, "A \x1b[31m PUBLISHER");
  // Dates: an hour east of GMT; none; not digits; at GMT.
  iso.image.text(primary + 813, "2026122511503307");
  iso.image.bytes[primary + 813 + 16] = 4;
  iso.image.text(primary + 830, "0000000000000000");
  iso.image.text(primary + 847, "20261225ab503300");
  iso.image.text(primary + 864, "1999123123595999");
  const std::size_t joliet = iso.descriptor(1, 2);
  iso.volume(joliet);
  iso.image.text(joliet + 88, "%/E");
  // "Disc é" in UCS-2, big-endian, padded with spaces.
  const std::string name("\0D\0i\0s\0c\0 \0\xe9\0 \0 ", 16);
  iso.image.text(joliet + 40, name);
  const std::size_t boot = iso.descriptor(2, 0);
  iso.image.text(boot + 7, "EL TORITO SPECIFICATION");
  iso.image.put32(boot + 71, 25);
  iso.descriptor(3, 255);
  iso.descriptor(4, 1);  // past the terminator: not read
  const std::string text = structures_text(iso9660_format, iso.image, 1024);
  const std::vector<std::string> blocks = blocks_of(text);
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
  EXPECT_EQ(identify(iso.image).label, "Disc \xc3\xa9");
}

TEST(VolumeFields, Iso9660BothEndianHalvesThatDiffer) {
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
    ASSERT_EQ(identify(iso.image).kind, filesystem::iso9660);
    const std::uint32_t little =
        le32(iso.image.bytes.data() + primary + c.at) & (c.size == 4 ? 0xFFFFU : 0xFFFFFFFFU);
    iso.both(primary + c.at, little, 21, c.size);
    const std::string text = structures_text(iso9660_format, iso.image);
    EXPECT_EQ(field_of(text, c.name), c.value);
    EXPECT_NE(text.find("\n ! " + c.check + "\n"), std::string::npos) << text;
    // Its own checks failed, the disc names nothing in the partition table.
    EXPECT_EQ(identify(iso.image).kind, filesystem::none) << c.name;
  }
}

TEST(VolumeFields, Iso9660DescriptorsAreBounded) {
  // No terminator: 32 descriptors at most; and none past the partition's end.
  disk_image many(32768 + std::size_t{40} * 2048);
  for (std::size_t i = 0; i < 40; ++i) {
    many.bytes[32768 + 2048 * i] = 7;
    many.text(32768 + 2048 * i + 1, "CD001");
  }
  const std::vector<std::string> blocks = blocks_of(structures_text(iso9660_format, many));
  ASSERT_EQ(blocks.size(), 32U);
  EXPECT_EQ(blocks[31].substr(0, blocks[31].find('\n')),
            "@96256 2048 ISO 9660 volume descriptor (type 7)");
  disk_image cut(32768 + 2047);
  cut.text(32768 + 1, "CD001");
  EXPECT_EQ(structures_text(iso9660_format, cut), "");
  EXPECT_FALSE(cut.read_outside);
}

/// `size` bytes of `value`, big-endian, as LUKS keeps its numbers.
void put_be(disk_image& image, std::size_t at, std::uint64_t value, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i)
    image.bytes[at + size - 1 - i] = static_cast<unsigned char>(value >> (8 * i));
}

TEST(VolumeFields, Luks1HeaderAndKeySlots) {
  disk_image image(std::size_t{8} * 1024);
  image.text(0, std::string("LUKS\xba\xbe\x00\x01", 8));
  image.text(8, "aes");
  image.text(40, "xts-plain64");
  image.text(72, "sha256");
  put_be(image, 104, 4096, 4);
  put_be(image, 108, 64, 4);
  for (std::size_t i = 0; i < 20; ++i) image.bytes[112 + i] = static_cast<unsigned char>(i);
  for (std::size_t i = 0; i < 32; ++i) image.bytes[132 + i] = static_cast<unsigned char>(0xa0 + i);
  put_be(image, 164, 1000, 4);
  image.text(168, "98fb00bc-38d1-45fc-883d-2d7a02e4e7d8");
  const std::uint32_t states[] = {0x00AC71F3, 0x0000DEAD, 0x12345678};
  for (std::size_t slot = 0; slot < 8; ++slot) {
    const std::size_t at = 208 + 48 * slot;
    put_be(image, at, states[std::min<std::size_t>(slot, 2)], 4);
    put_be(image, at + 4, slot == 0 ? 2000 : 0, 4);
    put_be(image, at + 40, 8 + 504 * slot, 4);
    put_be(image, at + 44, 4000, 4);
  }
  std::fill_n(image.bytes.begin() + 216, 32, 0x11);
  const std::string text = structures_text(luks_format, image);
  const expected_field fields[] = {
      {0, "magic", "4c 55 4b 53 ba be"},
      {0, "version", "1 (0x1)"},
      {0, "cipher name", "\"aes\""},
      {0, "cipher mode", "\"xts-plain64\""},
      {0, "hash spec", "\"sha256\""},
      {0, "payload offset", "4096 (0x1000), sector 4097"},
      {0, "key bytes", "64 (0x40)"},
      {0, "MK digest", "00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 11 12 13"},
      {0, "MK digest salt", "a0 a1 a2 a3 a4 a5 a6 a7 a8 a9 aa ab ac ad ae af ... (32 bytes)"},
      {0, "MK digest iterations", "1000 (0x3e8)"},
      {0, "UUID", "\"98fb00bc-38d1-45fc-883d-2d7a02e4e7d8\""},
      {0, "key slot 0 state", "active (0x00ac71f3)"},
      {0, "key slot 0 iterations", "2000 (0x7d0)"},
      {0, "key slot 0 salt", "11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 ... (32 bytes)"},
      {0, "key slot 0 key material offset", "8 (0x8), sector 9"},
      {0, "key slot 1 state", "disabled (0x0000dead)"},
      {0, "key slot 2 state", "0x12345678 (neither active nor disabled)"},
      {0, "key slot 7 key material offset", "3536 (0xdd0), sector 3537"},
  };
  expect_fields(text, fields);
  EXPECT_EQ(text.substr(0, text.find('\n')), "@0 592 LUKS1 header");
  EXPECT_NE(text.find("\n 24c-24f key slot 7 stripes: 4000 (0xfa0)\n"), std::string::npos);
  EXPECT_EQ(identify(image).uuid, "98fb00bc-38d1-45fc-883d-2d7a02e4e7d8");
  // A version neither 1 nor 2: its magic and version, the check it fails, and no name.
  image.bytes[7] = 3;
  EXPECT_EQ(structures_text(luks_format, image),
            "@0 592 LUKS header\n"
            " ! version 3 is neither 1 nor 2\n"
            " 000-005 magic: 4c 55 4b 53 ba be\n"
            " 006-007 version: 3 (0x3)\n");
  EXPECT_EQ(identify(image).kind, filesystem::none);
}

/// A LUKS2 header of 16 KiB at `at` (`magic` "LUKS" or "SKUL"), its checksum sealed.
void luks2_header(disk_image& image, std::size_t at, const std::string& magic,
                  const std::string& label) {
  image.text(at, magic + "\xba\xbe");
  put_be(image, at + 6, 2, 2);
  put_be(image, at + 8, 0x4000, 8);
  put_be(image, at + 16, 7, 8);
  image.text(at + 24, label);
  image.text(at + 72, "sha256");
  for (std::size_t i = 0; i < 64; ++i) image.bytes[at + 104 + i] = static_cast<unsigned char>(i);
  image.text(at + 168, "d7dcad31-4e6d-496a-87c3-3910021f3950");
  put_be(image, at + 256, at, 8);
  image.text(at + 4096, "{\"keyslots\":{}}");
  std::fill_n(image.bytes.begin() + static_cast<std::ptrdiff_t>(at + 448), 64, 0);
  const std::array<unsigned char, 32> digest = sha256(image.bytes.data() + at, 0x4000);
  std::copy(digest.begin(), digest.end(),
            image.bytes.begin() + static_cast<std::ptrdiff_t>(at + 448));
}

TEST(VolumeFields, Luks2BothHeadersAndTheirChecksums) {
  disk_image image(std::size_t{64} * 1024);
  luks2_header(image, 0, "LUKS", "vault");
  luks2_header(image, 0x4000, "SKUL", "spare");
  const std::string text = structures_text(luks_format, image, 1048576);
  const std::vector<std::string> blocks = blocks_of(text);
  ASSERT_EQ(blocks.size(), 2U) << text;
  const expected_field fields[] = {
      {0, "version", "2 (0x2)"},
      {0, "header size", "16384 (0x4000)"},
      {0, "sequence id", "7 (0x7)"},
      {0, "label", "\"vault\""},
      {0, "checksum algorithm", "\"sha256\""},
      {0, "salt", "00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f ... (64 bytes)"},
      {0, "UUID", "\"d7dcad31-4e6d-496a-87c3-3910021f3950\""},
      {0, "subsystem", "\"\""},
      {0, "header offset", "0, sector 2049"},
      {0, "JSON area", "12288 (0x3000) bytes"},
      {1, "magic", "53 4b 55 4c ba be"},
      {1, "label", "\"spare\""},
      {1, "header offset", "16384 (0x4000), sector 2081"},
  };
  expect_fields(text, fields);
  EXPECT_EQ(blocks[0].substr(0, blocks[0].find('\n')), "@1048576 16384 LUKS2 header (primary)");
  EXPECT_EQ(blocks[1].substr(0, blocks[1].find('\n')), "@1064960 16384 LUKS2 header (secondary)");
  for (const std::string& block : blocks) {
    EXPECT_EQ(block.find(" ! "), std::string::npos) << block;
    const std::string checksum = field_of(block, "checksum");
    EXPECT_EQ(checksum.substr(64), " (matches)") << block;
  }
  EXPECT_EQ(identify(image).label, "vault");
  // A byte of the first header's JSON area changed: its checksum fails, and the volume is
  // found through its second header.
  const std::string stored = field_of(blocks[0], "checksum").substr(0, 64);
  image.bytes[4096 + 100] = 'x';
  const std::string damaged = structures_text(luks_format, image);
  const std::string computed = hex_of(sha256(
      [&image] {
        std::vector<unsigned char> copy(image.bytes.begin(), image.bytes.begin() + 0x4000);
        std::fill_n(copy.begin() + 448, 64, 0);
        return copy;
      }()
          .data(),
      0x4000));
  EXPECT_EQ(field_of(damaged, "checksum"), stored + " (does not match: computed " + computed + ")");
  EXPECT_NE(damaged.find("LUKS2 header (primary)\n ! checksum does not match\n"),
            std::string::npos);
  EXPECT_NE(damaged.find("LUKS2 header (secondary)\n 000-005"), std::string::npos) << damaged;
  EXPECT_EQ(identify(image).label, "spare");
  // A header size the format does not allow, and a header that is not where it says.
  put_be(image, 8, 5000, 8);
  put_be(image, 256, 512, 8);
  const std::string unsound = structures_text(luks_format, image);
  EXPECT_NE(unsound.find("@0 4096 LUKS2 header (primary)\n"
                         " ! header offset 512 is not where it lies (0)\n"
                         " ! header size 5000 is not one the format allows\n"),
            std::string::npos)
      << unsound;
  EXPECT_EQ(field_of(unsound, "checksum"), stored + " (not checked: the header size is not sound)");
  EXPECT_FALSE(image.read_outside);
}

TEST(VolumeFields, SwapHeaders) {
  struct swap_case {
    std::size_t page;
    std::string signature;
    std::uint32_t version, last_page;
    std::string expected;
  };
  const std::string uuid_bytes("\x0a\x1b\x2c\x3d\x4e\x5f\x4a\x6b\x8c\x7d\x8e\x9f\x0a\x1b\x2c\x3d",
                               16);
  const std::string header =
      " 400-403 version: 1 (0x1)\n"
      " 404-407 last page: 9 (0x9), sector ";
  const swap_case cases[] = {
      {4096, "SWAPSPACE2", 1, 9,
       "@512 4096 Linux swap header (pages of 4096 bytes)\n" + header +
           "74\n"
           " 408-40b bad pages: 0\n"
           " 40c-41b UUID: 0a1b2c3d-4e5f-4a6b-8c7d-8e9f0a1b2c3d\n"
           " 41c-42b label: \"swp\"\n"
           " ff6-fff signature: \"SWAPSPACE2\"\n"},
      // The page size is where the signature is.
      {65536, "SWAPSPACE2", 1, 9,
       "@512 65536 Linux swap header (pages of 65536 bytes)\n" + header +
           "1154\n"
           " 408-40b bad pages: 0\n"
           " 40c-41b UUID: 0a1b2c3d-4e5f-4a6b-8c7d-8e9f0a1b2c3d\n"
           " 41c-42b label: \"swp\"\n"
           " fff6-ffff signature: \"SWAPSPACE2\"\n"},
      // Written by a machine of the other byte order.
      {4096, "SWAPSPACE2", 0x01000000, 0x09000000,
       "@512 4096 Linux swap header (pages of 4096 bytes)\n"
       " 400-403 version: 1 (0x1) (big-endian)\n"
       " 404-407 last page: 9 (0x9), sector 74 (big-endian)\n"
       " 408-40b bad pages: 0 (big-endian)\n"
       " 40c-41b UUID: 0a1b2c3d-4e5f-4a6b-8c7d-8e9f0a1b2c3d\n"
       " 41c-42b label: \"swp\"\n"
       " ff6-fff signature: \"SWAPSPACE2\"\n"},
      // Checks failed: named, and the fields shown all the same.
      {4096, "SWAPSPACE2", 2, 0,
       "@512 4096 Linux swap header (pages of 4096 bytes)\n"
       " ! version 2, not 1\n"
       " ! last page is 0\n"
       " 400-403 version: 2 (0x2)\n"
       " 404-407 last page: 0, sector 2\n"
       " 408-40b bad pages: 0\n"
       " 40c-41b UUID: 0a1b2c3d-4e5f-4a6b-8c7d-8e9f0a1b2c3d\n"
       " 41c-42b label: \"swp\"\n"
       " ff6-fff signature: \"SWAPSPACE2\"\n"},
      // The old format has no header; a hibernation image keeps the swap header's.
      {8192, "SWAP-SPACE", 0, 0,
       "@512 8192 Linux swap header, old format (pages of 8192 bytes)\n"
       " 1ff6-1fff signature: \"SWAP-SPACE\"\n"},
      {4096, "S1SUSPEND", 1, 9,
       "@512 4096 Linux swap header, hibernation image (pages of 4096 bytes)\n" + header +
           "74\n"
           " 408-40b bad pages: 0\n"
           " 40c-41b UUID: 0a1b2c3d-4e5f-4a6b-8c7d-8e9f0a1b2c3d\n"
           " 41c-42b label: \"swp\"\n"
           " ff6-fff signature: \"S1SUSPEND\"\n"},
  };
  for (const swap_case& c : cases) {
    disk_image image(std::size_t{64} * 1024);
    image.text(c.page - 10, c.signature);
    image.put32(1024, c.version);
    image.put32(1028, c.last_page);
    image.text(1036, uuid_bytes);
    image.text(1052, "swp");
    EXPECT_EQ(structures_text(swap_format, image, 512), c.expected);
  }
}

/// An LVM2 label in sector `sector` with its PV header and `areas` (offset, size pairs: data
/// areas, a zero pair, metadata areas, a zero pair...) after the UUID and size; CRC sealed.
void lvm2_label(disk_image& image, std::size_t sector, const std::vector<std::uint64_t>& areas) {
  const std::size_t at = 512 * sector;
  image.text(at, "LABELONE");
  image.put64(at + 8, sector);
  image.put32(at + 20, 32);
  image.text(at + 24, "LVM2 001");
  image.text(at + 32, "yBcagqOlMsV17ALq4deHguZYuwp9Oda2");
  image.put64(at + 64, 8388608);
  for (std::size_t i = 0; i < areas.size(); ++i) image.put64(at + 72 + 8 * i, areas[i]);
  image.put32(at + 16, ~crc32(image.bytes.data() + at + 20, 512 - 20, ~0xf597a6cfU));
}

TEST(VolumeFields, Lvm2LabelAndPvHeader) {
  disk_image image(std::size_t{8} * 1024);
  // One data area, one metadata area, the extension (version 2, used) with no bootloader area.
  lvm2_label(image, 1, {1048576, 0, 0, 0, 4096, 1044480, 0, 0, 0x100000002});
  EXPECT_EQ(structures_text(lvm2_format, image),
            "@512 512 LVM2 label\n"
            " 000-007 label identifier: \"LABELONE\"\n"
            " 008-00f sector number: 1 (0x1)\n"
            " 010-013 CRC: 0x54032803 (matches)\n"
            " 014-017 content offset: 32 (0x20)\n"
            " 018-01f type: \"LVM2 001\"\n"
            "@544 480 LVM2 PV header\n"
            " 000-01f PV UUID: \"yBcagq-OlMs-V17A-Lq4d-eHgu-ZYuw-p9Oda2\"\n"
            " 020-027 device size: 8388608 (0x800000)\n"
            " 028-02f data area 1 offset: 1048576 (0x100000), sector 2049\n"
            " 030-037 data area 1 size: 0 (to the end of the device)\n"
            " 038-047 end of data areas: 0, 0\n"
            " 048-04f metadata area 1 offset: 4096 (0x1000), sector 9\n"
            " 050-057 metadata area 1 size: 1044480 (0xff000)\n"
            " 058-067 end of metadata areas: 0, 0\n"
            " 068-06b extension version: 2 (0x2)\n"
            " 06c-06f extension flags: used\n"
            " 070-07f end of bootloader areas: 0, 0\n");
  EXPECT_EQ(identify(image).uuid, "yBcagq-OlMs-V17A-Lq4d-eHgu-ZYuw-p9Oda2");
  struct damage_case {
    std::size_t at;
    unsigned char byte;
    std::string crc, check;
  };
  // A changed byte after the CRC, and a label that names another sector (outside the CRC).
  const damage_case cases[] = {
      {512 + 40, 'X', "0x54032803 (does not match: computed 0x", "CRC of the label does not match"},
      {512 + 8, 3, "0x54032803 (matches)", "label says sector 3, lies in sector 1"},
  };
  for (const damage_case& c : cases) {
    disk_image damaged = image;
    damaged.bytes[c.at] = c.byte;
    const std::string text = structures_text(lvm2_format, damaged);
    EXPECT_EQ(field_of(text, "CRC").substr(0, c.crc.size()), c.crc);
    EXPECT_EQ(text.substr(0, text.find('\n', 20) + 1), "@512 512 LVM2 label\n ! " + c.check + "\n");
    EXPECT_EQ(identify(damaged).kind, filesystem::none) << c.check;
  }
  // A list without its end stops at the sector's end: 27 areas, then the metadata list has
  // no room.
  disk_image endless(std::size_t{4} * 1024);
  lvm2_label(endless, 0, std::vector<std::uint64_t>(55, 7));
  const std::string text = structures_text(lvm2_format, endless);
  EXPECT_NE(text.find(" 1c8-1cf data area 27 offset: 7 (0x7), sector 1\n"
                      " 1d0-1d7 data area 27 size: 7 (0x7)\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("data area 28"), std::string::npos);
  EXPECT_EQ(text.find("metadata"), std::string::npos);
}

/// The same random bytes on every run, so a failure can be seen again.
std::mt19937 random_for(unsigned seed) {
  return std::mt19937(seed);
}

TEST(VolumeFields, HooksOnAnyBytesStayInBounds) {
  // Each format's signature planted in random bytes, on partitions of every size up to 80 KiB:
  // no read past the end, and no crash.
  struct planted {
    const filesystem_format* format;
    std::size_t at;
    std::string magic;
  };
  const planted formats[] = {
      {&iso9660_format, 32769, "CD001"},      {&luks_format, 0, "LUKS\xba\xbe"},
      {&luks_format, 0x4000, "SKUL\xba\xbe"}, {&swap_format, 4086, "SWAPSPACE2"},
      {&lvm2_format, 1536, "LABELONE"},
  };
  std::mt19937 random = random_for(31);
  for (const planted& p : formats) {
    for (int round = 0; round < 40; ++round) {
      const std::size_t size = p.at + p.magic.size() + random() % (std::size_t{80} * 1024);
      disk_image image(size);
      std::generate(image.bytes.begin(), image.bytes.end(),
                    [&random] { return static_cast<unsigned char>(random()); });
      image.text(p.at, p.magic);
      structures_text(*p.format, image);
      EXPECT_FALSE(image.read_outside) << p.magic << " " << size;
    }
  }
}

}  // namespace
