/*
 * Runs md5 over known inputs and compares the digests as lower-case hex, so that a mismatch can be
 * read in the test's output.
 */
#include "disk/md5.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The high half of a byte comes first, so 0xd4 gives "d4", and the 16 bytes give 32 digits.
std::string hex(const md5_digest& digest) {
  static const char* const DIGITS = "0123456789abcdef";
  std::string text;
  for (unsigned char b : digest) {
    text += DIGITS[b >> 4U];
    text += DIGITS[b & 0x0FU];
  }
  return text;
}

struct md5_case {
  std::string input;
  const char* digest;
};

// RFC 1321's own test suite, and lengths either side of the block and padding seams.
TEST(Md5, DigestsOfKnownInputs) {
  // Padding takes one byte and the length eight, so 55 bytes are the most that fit a single
  // 64-byte block (55 + 1 + 8). At 56 the length moves into a second block, and at 64 the padding
  // starts in a block of its own.
  const md5_case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
      {std::string(55, 'x'), "04364420e25c512fd958a70738aa8f72"},
      {std::string(56, 'x'), "668a72d5ba17f08e62dabcafad6db14b"},
      {std::string(64, 'x'), "c1bb4f81d892b2d57947682aeb252456"},
  };
  for (const md5_case& c : cases) {
    // The length is passed separately, so the empty input is a valid pointer with a size of 0.
    const auto* data = reinterpret_cast<const unsigned char*>(c.input.data());
    EXPECT_EQ(hex(md5(data, c.input.size())), c.digest) << c.input.size() << " bytes";
  }
}

}  // namespace
