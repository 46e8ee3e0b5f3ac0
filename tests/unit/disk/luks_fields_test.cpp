// The fields of LUKS1 and LUKS2 headers, decoded from images built by hand, the checks they
// fail, and the LUKS2 checksum's verdict.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "disk/sha256.h"

#include "support/structure_text.h"

namespace {

/// `size` bytes of `value`, big-endian, as LUKS keeps its numbers.
void put_be(disk_image& image, std::size_t at, std::uint64_t value, std::size_t size) {
  // The lowest byte goes to the last place and the loop walks backwards from there, so 4096 in 4
  // bytes becomes 00 00 10 00. `size` must be at most 8, or the shift would reach the width of the
  // 64-bit value.
  for (std::size_t i = 0; i < size; ++i)
    image.bytes[at + size - 1 - i] = static_cast<unsigned char>(value >> (8 * i));
}

TEST(VolumeFields, Luks1HeaderAndKeySlots) {
  disk_image image(std::size_t{8} * 1024);
  // The explicit length of 8 keeps the zero byte before the 1. Built from the bare literal, the
  // string would end at that zero, six bytes in, and the version would not be written.
  image.text(0, std::string("LUKS\xba\xbe\x00\x01", 8));
  image.text(8, "aes");
  image.text(40, "xts-plain64");
  image.text(72, "sha256");
  put_be(image, 104, 4096, 4);
  put_be(image, 108, 64, 4);
  for (std::size_t i = 0; i < 20; ++i) image.bytes[112 + i] = static_cast<unsigned char>(i);
  // The salt runs from a0 to bf, but the expected text gives the first 16 bytes and then the full
  // length, so the long fields below are compared in their shortened form.
  for (std::size_t i = 0; i < 32; ++i) image.bytes[132 + i] = static_cast<unsigned char>(0xa0 + i);
  put_be(image, 164, 1000, 4);
  image.text(168, "98fb00bc-38d1-45fc-883d-2d7a02e4e7d8");
  const std::uint32_t states[] = {0x00AC71F3, 0x0000DEAD, 0x12345678};
  // std::min holds the index at 2, so slot 0 is active, slot 1 disabled, and slots 2 to 7 share
  // the value that is neither.
  for (std::size_t slot = 0; slot < 8; ++slot) {
    // Slots follow one another from byte 208 in steps of 48. Slot 7 thus starts at 544, and the
    // last one ends at 592, the header length the title line gives.
    const std::size_t at = 208 + 48 * slot;
    put_be(image, at, states[std::min<std::size_t>(slot, 2)], 4);
    put_be(image, at + 4, slot == 0 ? 2000 : 0, 4);
    // A different offset in each slot shows up a slot read from the wrong place: slot 7 gets 8 +
    // 504 * 7 = 3536. The text counts sectors from 1, hence "sector 3537" beside it.
    put_be(image, at + 40, 8 + 504 * slot, 4);
    put_be(image, at + 44, 4000, 4);
  }
  // Byte 216 is 8 bytes into slot 0, past its state and iterations, and the 32 bytes end at 248,
  // where its key material offset begins.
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
  // The stripes of slot 7 lie at 544 + 44 = 588, which is 24c in hex. Together with the line
  // breaks this pins the byte range at the start of a field line, which the field comparisons
  // above do not look at.
  EXPECT_NE(text.find("\n 24c-24f key slot 7 stripes: 4000 (0xfa0)\n"), std::string::npos);
  EXPECT_EQ(identify(image).uuid, "98fb00bc-38d1-45fc-883d-2d7a02e4e7d8");
  // A version neither 1 nor 2: its magic and version, the check it fails, and no name.
  image.bytes[7] = 3;
  // Comparing the whole text shows that decoding stops after the version: cipher, digest and key
  // slots are still in the image, yet none of them may be printed under a layout that is not
  // known.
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
  // These six bytes end just where the two-byte version begins. The second header differs from the
  // first in its magic, SKUL for LUKS.
  image.text(at, magic + "\xba\xbe");
  put_be(image, at + 6, 2, 2);
  // The size covers the 4096 bytes of fields and the JSON area after them: 0x4000 - 4096 = 12288,
  // the figure expected for the JSON area.
  put_be(image, at + 8, 0x4000, 8);
  put_be(image, at + 16, 7, 8);
  image.text(at + 24, label);
  image.text(at + 72, "sha256");
  for (std::size_t i = 0; i < 64; ++i) image.bytes[at + 104 + i] = static_cast<unsigned char>(i);
  image.text(at + 168, "d7dcad31-4e6d-496a-87c3-3910021f3950");
  // The header records its own position, so a copy written for one place fails the check when it
  // lies at another.
  put_be(image, at + 256, at, 8);
  image.text(at + 4096, "{\"keyslots\":{}}");
  // The digest is taken with its own field cleared, and the reader must do the same to get an
  // equal result. SHA-256 fills 32 of the 64 bytes and the rest stay zero. This has to come last,
  // since a field written afterwards would break the checksum.
  std::fill_n(image.bytes.begin() + static_cast<std::ptrdiff_t>(at + 448), 64, 0);
  const std::array<unsigned char, 32> digest = sha256(image.bytes.data() + at, 0x4000);
  std::copy(digest.begin(), digest.end(),
            image.bytes.begin() + static_cast<std::ptrdiff_t>(at + 448));
}

TEST(VolumeFields, Luks2BothHeadersAndTheirChecksums) {
  // The two headers of 16 KiB lie back to back, at 0 and 0x4000, and fill the first half of the
  // image.
  disk_image image(std::size_t{64} * 1024);
  luks2_header(image, 0, "LUKS", "vault");
  luks2_header(image, 0x4000, "SKUL", "spare");
  // The third argument says where the image lies on the disk. Titles and sectors count it in, but
  // the stored offsets are printed as they stand: 1048576 / 512 = 2048 gives sector 2049 for the
  // first header, and 16384 more gives 1064960 and sector 2081 for the second.
  const std::string text = structures_text(luks_format, image, 1048576);
  const std::vector<std::string> blocks = blocks_of(text);
  // The lines below index both blocks, so the test has to stop here if one of them is not there.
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
    // The first 64 characters are the digest in hex, two for each of its 32 bytes, and the verdict
    // follows them.
    EXPECT_EQ(checksum.substr(64), " (matches)") << block;
  }
  EXPECT_EQ(identify(image).label, "vault");
  // A byte of the first header's JSON area changed: its checksum fails, and the volume is
  // found through its second header.
  const std::string stored = field_of(blocks[0], "checksum").substr(0, 64);
  // The changed byte lies well past the 15 characters of JSON text. It still counts, because the
  // checksum runs over the full 16 KiB and not just over the text.
  image.bytes[4096 + 100] = 'x';
  const std::string damaged = structures_text(luks_format, image);
  // The digest the reader should report is worked out on a copy, since clearing the checksum field
  // in the image itself would lose the stored value the next line expects. The vector is a
  // temporary that lives to the end of the full expression, so its data() holds while sha256 runs.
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
  // The first field follows the title directly, so no failed check stands between them: damage to
  // the first header must not be blamed on the second.
  EXPECT_NE(damaged.find("LUKS2 header (secondary)\n 000-005"), std::string::npos) << damaged;
  EXPECT_EQ(identify(image).label, "spare");
  // A header size the format does not allow, and a header that is not where it says.
  put_be(image, 8, 5000, 8);
  put_be(image, 256, 512, 8);
  const std::string unsound = structures_text(luks_format, image);
  // A size of 5000 cannot be relied on, so the block covers just the 4096 bytes of fields. Both
  // faults are listed, not merely the first one met.
  EXPECT_NE(unsound.find("@0 4096 LUKS2 header (primary)\n"
                         " ! header offset 512 is not where it lies (0)\n"
                         " ! header size 5000 is not one the format allows\n"),
            std::string::npos)
      << unsound;
  // The size says how much to hash, so without a sound one there is no verdict. The stored digest
  // is still shown.
  EXPECT_EQ(field_of(unsound, "checksum"), stored + " (not checked: the header size is not sound)");
  // This covers the reads of the whole test, the ones made with the header size of 5000 among
  // them.
  EXPECT_FALSE(image.read_outside);
}

}  // namespace
