// The fields of swap headers and LVM2 labels, decoded from images built by hand, and the checks
// each fails; the hooks of this family on any bytes; the places fields name; SHA-256.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "disk/formats/field_decoders.h"
#include "disk/sha256.h"

#include "support/structure_text.h"

namespace {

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
