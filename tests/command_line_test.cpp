/*
 * Checks how the command line is sorted into a mode, names, options and an error, and how sector
 * ranges are read. The range tests call parse_sector_range directly; the others go through parse,
 * which builds an argument list, and look at the settings that come back. Errors are compared as
 * whole messages, so a change of wording fails here.
 */
#include "command_line.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

// The last sector of an open range: "3-" gives 3 to TO_END.
constexpr std::uint64_t TO_END = std::numeric_limits<std::uint64_t>::max();

// Puts a program name first, as argv has, so that a test lists only the arguments after it.
settings parse(std::vector<const char*> arguments) {
  arguments.insert(arguments.begin(), "tulvo");
  return parse_command_line(static_cast<int>(arguments.size()), arguments.data());
}

TEST(SectorRange, ReadsEveryForm) {
  struct range_case {
    const char* text;
    std::uint64_t first;
    std::uint64_t last;
  };
  const range_case cases[] = {
      {"1", 1, 1},
      {"2048", 2048, 2048},
      {"3-7", 3, 7},
      {"5-5", 5, 5},
      {"3-", 3, TO_END},
      {"007", 7, 7},  // leading zeros
      {"0x800", 2048, 2048},
      {"0X1f-0x20", 31, 32},
      {"0xFf-", 255, TO_END},
      {"18446744073709551615", TO_END, TO_END},
      {"0xffffffffffffffff", TO_END, TO_END},
  };
  for (const auto& c : cases) {
    const auto range = parse_sector_range(c.text);
    ASSERT_TRUE(range) << c.text;
    EXPECT_EQ(range->first, c.first) << c.text;
    EXPECT_EQ(range->last, c.last) << c.text;
  }
}

TEST(SectorRange, RefusesWhatIsNotARange) {
  // Zero is refused as a first sector, and so is a range that runs backwards. 18446744073709551616
  // and 0x10000000000000000 are both 2^64, one more than the type holds, and must not wrap to 0.
  for (const char* text : {"",
                           "0",
                           "0-3",
                           "5-3",
                           "abc",
                           "3-x",
                           "-",
                           "-5",
                           "1-2-3",
                           "0x",
                           "0x-1",
                           "+1",
                           " 1",
                           "1 ",
                           "1.5",
                           "12a",
                           "0x1g",
                           "18446744073709551616",
                           "0x10000000000000000",
                           "1-18446744073709551616",
                           "3--"}) {
    EXPECT_FALSE(parse_sector_range(text)) << "[" << text << "]";
  }
}

TEST(CommandLine, NamesAndOptionsAnywhere) {
  const settings s = parse({"in", "--squeeze", "out", "--sectors", "2-3", "extra"});
  EXPECT_EQ(s.what, command::list);
  // The 2-3 was used up as the value of --sectors, so it is not among the names; a third name is
  // still kept.
  EXPECT_EQ(s.names, (std::vector<std::string>{"in", "out", "extra"}));
  EXPECT_TRUE(s.squeeze);
  ASSERT_TRUE(s.sectors);
  EXPECT_EQ(s.sectors->first, 2U);
  EXPECT_EQ(s.sectors->last, 3U);
  EXPECT_TRUE(s.error.empty());
}

TEST(CommandLine, OnlyExactSpellingsAreOptions) {
  // A near miss, by case, a missing "=" or a single dash, is kept as a name and sets nothing.
  const settings s = parse({"-", "--Squeeze", "./--sectors=3", "--sectors3", "-squeeze", "--x"});
  EXPECT_EQ(s.names, (std::vector<std::string>{"-", "--Squeeze", "./--sectors=3", "--sectors3",
                                               "-squeeze", "--x"}));
  EXPECT_FALSE(s.squeeze);
  EXPECT_FALSE(s.sectors);
}

TEST(CommandLine, DoubleDashEndsTheOptions) {
  // Only the first "--" is dropped; the second is a name like what follows it.
  const settings s = parse({"--", "--squeeze", "--", "--help"});
  EXPECT_EQ(s.what, command::list);
  EXPECT_EQ(s.names, (std::vector<std::string>{"--squeeze", "--", "--help"}));
  EXPECT_FALSE(s.squeeze);
}

TEST(CommandLine, TheValueIsTheNextArgumentWhateverItLooksLike) {
  // Here "--" is the range's value and does not end the options. With no argument left the value
  // is empty, and the message is the same as for "--sectors=".
  EXPECT_EQ(parse({"--sectors", "--"}).error, "Bad sector range --");
  EXPECT_EQ(parse({"in", "--sectors"}).error, "Bad sector range ");
  EXPECT_EQ(parse({"--sectors=", "in"}).error, "Bad sector range ");
  const settings s = parse({"--sectors", "--squeeze"});
  EXPECT_EQ(s.error, "Bad sector range --squeeze");
  EXPECT_FALSE(s.squeeze);
}

TEST(CommandLine, TheLastOfATwiceGivenOptionCounts) {
  // A bad value does no harm once a later one replaces it: abc then 4 passes, but 4 then 0 is
  // refused.
  const settings s = parse({"--sectors=abc", "--sectors=4"});
  EXPECT_TRUE(s.error.empty());
  ASSERT_TRUE(s.sectors);
  EXPECT_EQ(s.sectors->first, 4U);
  EXPECT_EQ(parse({"--sectors=4", "--sectors=0"}).error, "Bad sector range 0");
}

TEST(CommandLine, HelpAndVersionWinTheFirstOfThem) {
  EXPECT_EQ(parse({"--help", "out.lst"}).what, command::help);
  EXPECT_EQ(parse({"in", "--version", "--help"}).what, command::version);
  // Help wins even after a bad range and another mode.
  EXPECT_EQ(parse({"--sectors=0", "--restore", "--help"}).what, command::help);
  EXPECT_EQ(parse({"--sectors", "--help"}).what, command::list);  // the range's value
  EXPECT_EQ(parse({"--", "--help"}).what, command::list);
}

TEST(CommandLine, RestoreTakesNoListingOptions) {
  EXPECT_EQ(parse({"--restore", "a", "b"}).what, command::restore);
  EXPECT_TRUE(parse({"--restore", "a", "b"}).error.empty());
  EXPECT_EQ(parse({"--restore", "--sectors=2"}).error, "--restore cannot be used with --sectors");
  // The message names --restore first, whichever option came first.
  EXPECT_EQ(parse({"--squeeze", "--restore"}).error, "--restore cannot be used with --squeeze");
}

TEST(CommandLine, KeepGoingIsAListingOption) {
  // The option takes no value, so "--keep-going=1" is a name.
  const settings s = parse({"in", "--keep-going", "out", "--keep-going=1", "--keep_going"});
  EXPECT_TRUE(s.keep_going);
  EXPECT_EQ(s.names, (std::vector<std::string>{"in", "out", "--keep-going=1", "--keep_going"}));
  EXPECT_FALSE(parse({"in", "out"}).keep_going);
  EXPECT_EQ(parse({"--keep-going", "--restore", "a"}).error,
            "--restore cannot be used with --keep-going");
}

}  // namespace
