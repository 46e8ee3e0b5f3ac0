// The decoders the formats' field tables share, case by case: the text each gives for the bytes
// of one field, byte for byte.
#include "disk/formats/field_decoders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The bytes are the field and the whole structure at once: the test puts the field at offset 0 and
// gives it their full size.
struct decoder_case {
  const char* what;
  field_decoder decode;
  std::vector<unsigned char> bytes;
  field_context context;
  std::string text;
};

// No sector sizes at all, so an LBA is shown as a bare number.
const field_context NONE{0, 0, 0};
const field_context AT_512{0, 512, 512};
// The table counts in sectors of 512 while the listing's are 4096: LBA 9 is byte 4608, which lies
// in the listing's second sector.
const field_context TABLE_512_LISTING_4096{0, 4096, 512};

// LBA 2^63 times 512 does not fit in 64 bits, so its case expects no sector. In the bad UTF-8 case
// c2 85 is one control character and ff a stray byte, hence two question marks for three bytes.
// The lone surrogate turns into U+FFFD; its text is split before "b" because b is a hex digit and
// would be taken into the escape \xbd.
const std::vector<decoder_case> CASES = {
    {"number", decimal_field, {0x00, 0x02}, NONE, "512 (0x200)"},
    {"zero", decimal_field, {0, 0, 0, 0}, NONE, "0"},
    {"eight bytes",
     decimal_field,
     {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff},
     NONE,
     "18446744073709551615 (0xffffffffffffffff)"},
    {"big-endian", decimal_be_field, {0x00, 0x00, 0x10, 0x00}, NONE, "4096 (0x1000)"},
    {"hex by its size", hex_field, {0x78, 0x56, 0x34, 0x12}, NONE, "0x12345678"},
    {"hex of zero", hex_field, {0, 0}, NONE, "0x0000"},
    {"bytes", bytes_field, {0xeb, 0x58, 0x90}, NONE, "eb 58 90"},
    {"LBA without sectors", lba_field, {0x00, 0x08, 0, 0}, NONE, "2048 (0x800)"},
    {"LBA at 512", lba_field, {0x00, 0x08, 0, 0}, AT_512, "2048 (0x800), sector 2049"},
    {"LBA of 512 in a 4096 listing",
     lba_field,
     {0x09, 0, 0, 0},
     TABLE_512_LISTING_4096,
     "9 (0x9), sector 2"},
    {"LBA 0", lba_field, {0, 0, 0, 0, 0, 0, 0, 0}, AT_512, "0, sector 1"},
    {"LBA past 2^64 bytes",
     lba_field,
     {0, 0, 0, 0, 0, 0, 0, 0x80},
     AT_512,
     "9223372036854775808 (0x8000000000000000)"},
    {"text to its NUL",
     text_field,
     {'N', 'O', ' ', 'N', 'A', 'M', 'E', 0, 'x'},
     NONE,
     "\"NO NAME\""},
    {"text with spaces kept", text_field, {'E', 'F', 'I', ' ', ' '}, NONE, "\"EFI  \""},
    {"control characters", text_field, {'a', '\r', '\n', '\f', 0x1b, 'b'}, NONE, "\"a????b\""},
    {"bytes 0x80-0x9f and bad UTF-8", text_field, {'a', 0xc2, 0x85, 0xff, 'b'}, NONE, "\"a??b\""},
    {"UTF-8 kept", text_field, {0xc3, 0xa9, 't', 0xc3, 0xa9}, NONE, "\"\xc3\xa9t\xc3\xa9\""},
    {"quote and backslash", text_field, {'a', '"', '\\', 'b'}, NONE, "\"a\\\"\\\\b\""},
    {"UTF-16", utf16_field, {'r', 0, 'o', 0, 'o', 0, 't', 0, 0, 0, 'x', 0}, NONE, "\"root\""},
    {"UTF-16 with a lone surrogate",
     utf16_field,
     {'a', 0, 0x00, 0xd8, 'b', 0},
     NONE,
     "\"a\xef\xbf\xbd"
     "b\""},
    {"UUID as stored",
     uuid_field,
     {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd,
      0xef},
     NONE,
     "01234567-89ab-cdef-0123-456789abcdef"},
    {"GUID, its first three groups little-endian",
     guid_field,
     {0x28, 0x73, 0x2a, 0xc1, 0x1f, 0xf8, 0xd2, 0x11, 0xba, 0x4b, 0x00, 0xa0, 0xc9, 0x3e, 0xc9,
      0x3b},
     NONE,
     "c12a7328-f81f-11d2-ba4b-00a0c93ec93b"},
    {"time", unix_time_field, {0x00, 0x5e, 0x5f, 0x6a}, NONE, "2026-07-21 11:54:40 UTC"},
    {"time of the epoch's first second",
     unix_time_field,
     {1, 0, 0, 0},
     NONE,
     "1970-01-01 00:00:01 UTC"},
    {"a leap day", unix_time_field, {0xc0, 0x71, 0xe0, 0x65}, NONE, "2024-02-29 12:00:00 UTC"},
    {"time not set", unix_time_field, {0, 0, 0, 0}, NONE, "0 (not set)"},
};

TEST(FieldDecoders, EachTextByteForByte) {
  for (const decoder_case& c : CASES) {
    const field_spec spec{0, static_cast<std::uint32_t>(c.bytes.size()), "field", c.decode};
    const field_view view{c.bytes, spec, c.context};
    // The decoder is called directly, without decode_fields, so only the text of the value is
    // compared here.
    EXPECT_EQ(c.decode(view), c.text) << c.what;
  }
}

TEST(FieldDecoders, ChecksumsAndFlags) {
  // The stored value comes first, the computed one second, then the number of hex digits both are
  // padded to.
  EXPECT_EQ(checksum_text(0x1234abcd, 0x1234abcd, 8), "0x1234abcd (matches)");
  EXPECT_EQ(checksum_text(0x1234abcd, 0x89abcdef, 8),
            "0x1234abcd (does not match: computed 0x89abcdef)");
  EXPECT_EQ(checksum_text(0xab, 0x1, 4), "0x00ab (does not match: computed 0x0001)");
  constexpr flag_name NAMES[] = {{0x1, "required"}, {0x4, "legacy-boot"}};
  EXPECT_EQ(flags_text(0, NAMES), "none");
  EXPECT_EQ(flags_text(0x5, NAMES), "required, legacy-boot");
  // 0x44 is 0x4, which has a name, and 0x40, which has none and follows as hex.
  EXPECT_EQ(flags_text(0x44, NAMES), "legacy-boot, 0x40");
  // Unnamed bits are shown one by one from the lowest, not as one sum, and bit 63 must not be cut
  // off.
  EXPECT_EQ(flags_text(0x8000000000000002, NAMES), "0x2, 0x8000000000000000");
}

TEST(FieldDecoders, LittleEndianCrcsShownInStoredOrder) {
  // A CRC kept as b5 bf 1a 01 reads 0x011abfb5 as a number; shown as its bytes lie.
  struct crc_case {
    std::uint32_t computed;
    std::string text;
  };
  const unsigned char stored[4] = {0xB5, 0xBF, 0x1A, 0x01};
  // The comparison is made on the number, the display on the bytes: the computed 0x011ABFB6 is
  // turned round to b6bf1a01 so that both can be compared by eye. The last case has the very
  // digits shown and still must not match, because as a number the stored bytes are 0x011ABFB5.
  const crc_case cases[] = {
      {0x011ABFB5, "0xb5bf1a01 (matches)"},
      {0x011ABFB6, "0xb5bf1a01 (does not match: computed 0xb6bf1a01)"},
      {0xB5BF1A01, "0xb5bf1a01 (does not match: computed 0x011abfb5)"},
  };
  for (const crc_case& c : cases) EXPECT_EQ(stored_order_crc_text(stored, c.computed), c.text);
}

TEST(FieldDecoders, FieldsPastTheStructureAreLeftOut) {
  const std::vector<unsigned char> bytes = {1, 2, 3, 4, 5, 6};
  // The six bytes end at offset 5. "last" ends exactly there and stays; the next would need a byte
  // 6, the one after starts there, and a field of size 0 has no last byte to name.
  const field_spec table[] = {{0, 2, "first", decimal_field},
                              {4, 2, "last", decimal_field},
                              {5, 2, "past the end", decimal_field},
                              {6, 1, "after it", decimal_field},
                              {2, 0, "empty", decimal_field}};
  const std::vector<field_line> lines = decode_fields(table, bytes, NONE);
  // Stops here on a wrong count, before lines[1] is used.
  ASSERT_EQ(lines.size(), 2U);
  EXPECT_EQ(lines[0].first, 0U);
  // The last offset is part of the field: 0 + 2 - 1 = 1.
  EXPECT_EQ(lines[0].last, 1U);
  EXPECT_EQ(lines[0].value, "513 (0x201)");
  EXPECT_EQ(lines[1].name, "last");
  EXPECT_EQ(lines[1].first, 4U);
  EXPECT_EQ(lines[1].last, 5U);
  EXPECT_EQ(lines[1].value, "1541 (0x605)");
}

}  // namespace
